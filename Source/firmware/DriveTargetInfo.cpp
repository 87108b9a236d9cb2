#include "firmware/DriveTargetInfo.h"

#include <algorithm>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kVersionKey = "Version  : ";
constexpr std::string_view kCrcKey = "CRC      : ";
constexpr std::size_t kVersionWidth = 7;
constexpr std::size_t kCrcWidth = 6;

// Only a regular file: a folder gives no bytes, and opening a FIFO would wait
// for a writer that never comes.
bool IsOpenableFile(const fs::path& file)
{
    std::error_code ec;
    return fs::is_regular_file(file, ec) && std::ifstream(file, std::ios::binary).is_open();
}

constexpr std::size_t kReadPart = std::size_t{64} * 1024;

// README.HTM read part by part up to the first NUL, both values, or
// kReadmeReadLimit, whichever comes first; none when it cannot be read.
std::optional<VersionInfo> ScanReadme(const fs::path& file)
{
    if (!IsOpenableFile(file))
        return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    ReadmeScan scan;
    std::string part(kReadPart, '\0');
    for (std::uint64_t read = 0; read < kReadmeReadLimit;) {
        in.read(part.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(kReadPart, kReadmeReadLimit - read)));
        const auto got = static_cast<std::size_t>(in.gcount());
        read += got;
        if (!scan.Feed(std::string_view(part.data(), got)) || !in)
            break;
    }
    if (in.bad())
        return std::nullopt;
    return scan.Result();
}

} // namespace

ReadmeScan::ReadmeScan() : m_version{kVersionKey, kVersionWidth, {}, {}}, m_crc{kCrcKey, kCrcWidth, {}, {}} {}

bool ReadmeScan::Feed(std::string_view part)
{
    if (Done())
        return false;
    const std::size_t nul = part.find('\0');
    m_ended = nul != std::string_view::npos;
    m_kept.append(part.substr(0, nul));
    Look(m_version);
    Look(m_crc);
    Trim();
    return !Done();
}

// A value is complete once its width has come after its key.
void ReadmeScan::Look(Field& field)
{
    if (field.value)
        return;
    if (!field.at) {
        const std::size_t key = m_kept.find(field.key);
        if (key == std::string::npos)
            return;
        field.at = key + field.key.size();
    }
    if (m_kept.size() >= *field.at + field.width)
        field.value = ValueOf(field, m_kept);
}

bool ReadmeScan::Done() const
{
    return m_ended || (m_version.value && m_crc.value);
}

// Only a key cut by the end of the text so far, or a value still coming,
// can matter to what follows.
void ReadmeScan::Trim()
{
    std::size_t keep = m_kept.size();
    for (const Field* field : {&m_version, &m_crc}) {
        if (field->value)
            continue;
        if (field->at)
            keep = std::min(keep, *field->at);
        else
            keep = std::min(keep, m_kept.size() - std::min(m_kept.size(), field->key.size() - 1));
    }
    m_kept.erase(0, keep);
    for (Field* field : {&m_version, &m_crc})
        if (field->at && !field->value)
            *field->at -= keep;
}

std::string ReadmeScan::ValueOf(const Field& field, std::string_view kept)
{
    return std::string(kept.substr(*field.at, field.width));
}

VersionInfo ReadmeScan::Result() const
{
    const auto value = [this](const Field& field) -> std::optional<std::string> {
        if (field.value)
            return field.value;
        if (field.at)
            return ValueOf(field, m_kept);
        return std::nullopt;
    };
    VersionInfo info{kUnknown, kUnknown, kUnknown};
    if (const auto version = value(m_version))
        info.version = "0.0." + *version;
    if (const auto crc = value(m_crc))
        info.crc = *crc;
    return info;
}

VersionInfo ParseReadme(std::string_view text)
{
    ReadmeScan scan;
    scan.Feed(text);
    return scan.Result();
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
    if (const auto info = ScanReadme(root / "README.HTM"))
        target.info = *info;
    return target;
}
