// README.HTM on a bootloader drive: arbitrary text, with and without NUL
// bytes and the two keys, read alone and as part of the drive.
//
// Input: the first byte lays out the drive, the rest is README.HTM's bytes.
// Bits 0-1: FIRMWARE.BIN missing, or 0x6000, 0x5FFF or 0x6001 bytes long;
// bit 2: README.HTM missing; bits 3-4: the free-byte count is 0x6000, none,
// or another number. The whole input is also parsed as a text of its own,
// whole and in parts of 1 to 16 bytes (the first byte tells how many), as a
// file is read.
#include "FuzzSupport.h"

#include "firmware/DriveTargetInfo.h"

#include <string>
#include <string_view>

namespace fs = std::filesystem;

namespace {

VersionInfo ExpectedReadme(std::string_view text)
{
    text = text.substr(0, text.find('\0'));
    VersionInfo info{kUnknown, kUnknown, kUnknown};
    const auto value = [&](std::string_view key, std::size_t width) -> std::optional<std::string> {
        const std::size_t at = text.find(key);
        if (at == std::string_view::npos)
            return std::nullopt;
        const std::size_t from = at + key.size();
        return std::string(text.substr(from, std::min(width, text.size() - from)));
    };
    if (const auto v = value("Version  : ", 7))
        info.version = "0.0." + *v;
    if (const auto c = value("CRC      : ", 6))
        info.crc = *c;
    return info;
}

void CheckDrive(std::uint8_t mode, std::string_view readme)
{
    const fs::path root = fuzz::ScratchDir() / "drive";
    fs::create_directories(root);
    const fs::path firmware = root / "FIRMWARE.BIN";
    const fs::path readmeFile = root / "README.HTM";

    static constexpr std::uint64_t kSizes[] = {0, kKz1DriveSize, kKz1DriveSize - 1, kKz1DriveSize + 1};
    const std::uint64_t firmwareSize = kSizes[mode & 3];
    fs::remove(firmware);
    if (firmwareSize != 0) {
        fuzz::WriteFile(firmware, {});
        fs::resize_file(firmware, firmwareSize);
    }
    const bool withReadme = !(mode & 4);
    fs::remove(readmeFile);
    if (withReadme)
        fuzz::WriteFile(readmeFile, readme);

    static constexpr std::optional<std::uint64_t> kFree[] = {kKz1DriveSize, std::nullopt, 1u << 20, 0};
    const std::optional<std::uint64_t> free = kFree[(mode >> 3) & 3];
    bool askedForFreeBytes = false;
    const DriveTarget target = ReadDriveTarget(root, [&] {
        askedForFreeBytes = true;
        return free;
    });

    const VersionInfo unknown{kUnknown, kUnknown, kUnknown};
    if (firmwareSize == 0) {
        FUZZ_CHECK(askedForFreeBytes);
        FUZZ_CHECK(target.kz1 == (free == kKz1DriveSize));
        FUZZ_CHECK(target.info == unknown);
    } else {
        FUZZ_CHECK(!askedForFreeBytes);
        FUZZ_CHECK(target.kz1 == (firmwareSize == kKz1DriveSize));
        FUZZ_CHECK(target.info == (withReadme ? ExpectedReadme(readme) : unknown));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view whole(reinterpret_cast<const char*>(data), size);
    const VersionInfo parsed = ParseReadme(whole);
    FUZZ_CHECK(parsed == ExpectedReadme(whole));
    FUZZ_CHECK(parsed.timestamp == kUnknown);
    if (size > 0) {
        const std::size_t part = data[0] % 16 + 1;
        ReadmeScan scan;
        for (std::size_t at = 0; at < size && scan.Feed(whole.substr(at, part)); at += part) {
        }
        FUZZ_CHECK(scan.Result() == parsed);
    }

    if (size > 0)
        CheckDrive(data[0], whole.substr(1));
    return 0;
}
