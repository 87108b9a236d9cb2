#pragma once

#include <string>
#include <string_view>
#include <vector>

struct MountEntry {
    std::string device;
    std::string mountPoint;
    std::string type;
};

// The entries of a mount table in the format of /proc/self/mounts, with the
// octal escapes (\040 for a space and so on) decoded. Malformed lines are
// passed over.
std::vector<MountEntry> ParseMountTable(std::string_view text);

// Kernel and memory file systems, which are never a device's drive.
bool IsPseudoFileSystem(std::string_view type);

// The drives a user could mean: real file systems only, one per mount point
// (the one mounted last, which hides the others), ordered by mount point.
std::vector<MountEntry> DriveCandidates(std::vector<MountEntry> entries);
