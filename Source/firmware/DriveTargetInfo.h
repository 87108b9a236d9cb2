#pragma once

#include "firmware/VersionInfo.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

// A KZ1's bootloader drive holds a FIRMWARE.BIN of this size or, without one,
// has exactly this many free bytes.
inline constexpr std::uint64_t kKz1DriveSize = 0x6000;

inline constexpr const char* kUnknown = "Unknown";

// Version and CRC from the text of a bootloader's README.HTM; the text ends at
// its first NUL. A key that is missing leaves its field "Unknown"; the
// timestamp is always "Unknown".
VersionInfo ParseReadme(std::string_view text);

struct DriveTarget {
    VersionInfo info{kUnknown, kUnknown, kUnknown};
    bool kz1 = false;
};

// What the bootloader drive at `root` tells about its target. `freeBytes`
// is asked only when the drive holds no FIRMWARE.BIN; none means the count
// could not be obtained.
DriveTarget ReadDriveTarget(const std::filesystem::path& root,
                            const std::function<std::optional<std::uint64_t>()>& freeBytes);
