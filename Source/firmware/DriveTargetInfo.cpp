#include "firmware/DriveTargetInfo.h"

#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kVersionKey = "Version  : ";
constexpr std::string_view kCrcKey = "CRC      : ";
constexpr std::size_t kVersionWidth = 7;
constexpr std::size_t kCrcWidth = 6;

std::optional<std::string> ValueAfter(std::string_view text, std::string_view key, std::size_t width)
{
    const std::size_t at = text.find(key);
    if (at == std::string_view::npos)
        return std::nullopt;
    return std::string(text.substr(at + key.size(), width));
}

// Only a regular file: a folder gives no bytes, and opening a FIFO would wait
// for a writer that never comes.
bool IsOpenableFile(const fs::path& file)
{
    std::error_code ec;
    return fs::is_regular_file(file, ec) && std::ifstream(file, std::ios::binary).is_open();
}

std::optional<std::string> ReadWhole(const fs::path& file)
{
    if (!IsOpenableFile(file))
        return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad())
        return std::nullopt;
    return bytes;
}

} // namespace

VersionInfo ParseReadme(std::string_view text)
{
    text = text.substr(0, text.find('\0'));
    VersionInfo info{kUnknown, kUnknown, kUnknown};
    if (auto version = ValueAfter(text, kVersionKey, kVersionWidth))
        info.version = "0.0." + *version;
    if (auto crc = ValueAfter(text, kCrcKey, kCrcWidth))
        info.crc = *crc;
    return info;
}

DriveTarget ReadDriveTarget(const fs::path& root, const std::function<std::optional<std::uint64_t>()>& freeBytes)
{
    DriveTarget target;
    const fs::path firmware = root / "FIRMWARE.BIN";
    if (!IsOpenableFile(firmware)) {
        const std::optional<std::uint64_t> free = freeBytes();
        target.kz1 = free == kKz1DriveSize;
        return target;
    }
    std::error_code ec;
    const std::uint64_t size = fs::file_size(firmware, ec);
    target.kz1 = !ec && size == kKz1DriveSize;
    if (const auto readme = ReadWhole(root / "README.HTM"))
        target.info = ParseReadme(*readme);
    return target;
}
