/*
 * Turns the raw bytes of a firmware info block into display text and refuses a block whose magic
 * does not match. ParseInfoBlock first reverses two fields in place, then reads through the
 * little-endian helpers; info is written only once the magic has matched.
 */
#include "firmware/InfoBlock.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

std::uint32_t ReadLe32(const std::uint8_t* p)
{
    // Each byte is widened before its shift, since 0x80 or more shifted by 24 would not fit a
    // signed int.
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint16_t ReadLe16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

// A text field ends at its first NUL; one without a NUL ends at its width,
// so nothing past the block is ever read.
std::string ReadText(const std::uint8_t* p, std::size_t width)
{
    const auto* end = std::find(p, p + width, std::uint8_t{0});
    return std::string(reinterpret_cast<const char*>(p), reinterpret_cast<const char*>(end));
}

} // namespace

std::uint16_t FirmwareInfoBlock::Family() const
{
    return ReadLe16(&bytes[kFamilyAt]);
}

bool ParseInfoBlock(FirmwareInfoBlock& block, VersionInfo& info)
{
    auto* b = block.bytes.data();
    std::reverse(b + FirmwareInfoBlock::kMagicAt, b + FirmwareInfoBlock::kMagicAt + 4);
    std::reverse(b + FirmwareInfoBlock::kVersionAt, b + FirmwareInfoBlock::kVersionAt + 4);

    if (ReadLe32(b + FirmwareInfoBlock::kMagicAt) != FirmwareInfoBlock::kMagic)
        return false;

    const auto* v = b + FirmwareInfoBlock::kVersionAt;
    char version[16];
    std::snprintf(version, sizeof version, "%u.%u.%u.%u", unsigned{v[0]}, unsigned{v[1]}, unsigned{v[2]},
                  unsigned{v[3]});
    char crc[8];
    std::snprintf(crc, sizeof crc, "0x%04X", unsigned{ReadLe16(b + FirmwareInfoBlock::kCrcAt)});

    info.version = version;
    info.crc = crc;
    info.timestamp = ReadText(b + FirmwareInfoBlock::kDateAt, FirmwareInfoBlock::kDateWidth) + " " +
                     ReadText(b + FirmwareInfoBlock::kTimeAt, FirmwareInfoBlock::kTimeWidth);
    return true;
}
