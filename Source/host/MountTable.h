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

// File systems of a local disk, the only kind a device's bootloader drive can
// be (FAT on the device; ext and the like for disks prepared by hand).
bool IsLocalDiskFileSystem(std::string_view type);

// File systems whose every call may wait on a server or a user-space process
// (network shares, FUSE, automounters): a dead one blocks whoever looks.
bool MayBlockFileSystem(std::string_view type);

// The drives a user could mean: local disk file systems only, one per mount
// point (the one mounted last, which hides the others), none beneath a mount
// that may block (reaching them looks names up in it), ordered by mount
// point. Decided from the table alone: nothing here touches a mount.
std::vector<MountEntry> DriveCandidates(std::vector<MountEntry> entries);
