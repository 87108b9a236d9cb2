#pragma once

#include "firmware/VersionInfo.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// A KZ1's bootloader drive holds a FIRMWARE.BIN of this size or, without one,
// has exactly this many free bytes.
inline constexpr std::uint64_t kKz1DriveSize = 0x6000;

inline constexpr const char* kUnknown = "Unknown";

// Version and CRC from the text of a bootloader's README.HTM; the text ends at
// its first NUL. A key that is missing leaves its field "Unknown"; the
// timestamp is always "Unknown".
VersionInfo ParseReadme(std::string_view text);

// ParseReadme over a text that comes in parts, as a file is read: it keeps
// no more than a key and its value besides the part at hand, so that a
// README.HTM of any size is read in bounded memory, and it tells when the
// rest of the text can change nothing. Parts split anywhere give the same
// result as the whole text.
class ReadmeScan {
public:
    ReadmeScan();

    // Takes the next part; false once the text has ended (at a NUL) or both
    // values are complete.
    bool Feed(std::string_view part);
    // The values as the text so far gives them, ended where it stops.
    VersionInfo Result() const;
    // How many bytes of the text it holds between parts: a key and its value
    // at most, however long the text.
    std::size_t Held() const { return m_kept.size(); }

private:
    struct Field {
        std::string_view key;
        std::size_t width;
        std::optional<std::size_t> at; // where its value starts in m_kept, once the key is found
        std::optional<std::string> value;
    };
    void Look(Field& field);
    bool Done() const;
    void Trim();
    static std::string ValueOf(const Field& field, std::string_view kept);

    Field m_version;
    Field m_crc;
    std::string m_kept; // the text from the earliest place that can still matter
    bool m_ended = false;
};

// How much of a README.HTM is read at most: a bootloader writes a few
// kilobytes, and a drive that holds gigabytes there must not hold up the
// upgrade.
inline constexpr std::uint64_t kReadmeReadLimit = 16u << 20;

struct DriveTarget {
    VersionInfo info{kUnknown, kUnknown, kUnknown};
    bool kz1 = false;
};

// What the bootloader drive at `root` tells about its target. `freeBytes`
// is asked only when the drive holds no FIRMWARE.BIN; none means the count
// could not be obtained.
DriveTarget ReadDriveTarget(const std::filesystem::path& root,
                            const std::function<std::optional<std::uint64_t>()>& freeBytes);
