/*
 * Reads a whole file into memory and describes it by size and CRC-32, which is computed a byte at
 * a time through a table built on first use.
 */
#include "sim/FirmwareReport.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kPolynomial = 0xEDB88320;

std::array<std::uint32_t, 256> Table()
{
    std::array<std::uint32_t, 256> table{};
    // Each entry is one byte value after eight shifts, lowest bit first. For n = 128 seven shifts
    // leave 1, and the eighth gives the polynomial itself.
    for (std::uint32_t n = 0; n < table.size(); ++n) {
        std::uint32_t c = n;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) ? kPolynomial ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

} // namespace

std::uint32_t Crc32(const std::string& bytes)
{
    static const std::array<std::uint32_t, 256> table = Table();
    std::uint32_t crc = 0xFFFFFFFF;
    for (const char byte : bytes)
        crc = table[(crc ^ static_cast<std::uint8_t>(byte)) & 0xFF] ^ (crc >> 8);
    // Empty input skips the loop and gives 0.
    return crc ^ 0xFFFFFFFF;
}

std::string DescribeFirmwareFile(const fs::path& file)
{
    std::error_code ec;
    // symlink_status does not follow links, so a symbolic link counts as no file, as does a path
    // that is missing or cannot be examined.
    if (!fs::is_regular_file(fs::symlink_status(file, ec)))
        return "FIRMWARE.BIN held no file";
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return "FIRMWARE.BIN held no file";
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    char text[80];
    std::snprintf(text, sizeof text, "FIRMWARE.BIN held %zu bytes, CRC-32 0x%08X", bytes.size(),
                  static_cast<unsigned>(Crc32(bytes)));
    return text;
}
