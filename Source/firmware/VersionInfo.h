#pragma once

#include <string>

// Display strings of one firmware; only ever shown, never compared.
struct VersionInfo {
    std::string version;
    std::string crc;
    std::string timestamp;

    bool operator==(const VersionInfo&) const = default;
};
