#include "host/MountTable.h"

#include <algorithm>
#include <array>
#include <map>
#include <sstream>

namespace {

bool IsOctal(char c)
{
    return c >= '0' && c <= '7';
}

std::string Unescape(std::string_view field)
{
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && IsOctal(field[i + 1]) && IsOctal(field[i + 2]) &&
            IsOctal(field[i + 3])) {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

} // namespace

std::vector<MountEntry> ParseMountTable(std::string_view text)
{
    std::vector<MountEntry> entries;
    std::istringstream lines{std::string(text)};
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string device, mountPoint, type;
        if (!(fields >> device >> mountPoint >> type) || device.front() == '#')
            continue;
        entries.push_back({Unescape(device), Unescape(mountPoint), Unescape(type)});
    }
    return entries;
}

bool IsPseudoFileSystem(std::string_view type)
{
    static constexpr std::array<std::string_view, 28> kPseudo = {
        "autofs", "binfmt_misc", "bpf",      "cgroup",     "cgroup2",    "configfs",        "debugfs",
        "devpts", "devtmpfs",    "efivarfs", "fusectl",    "hugetlbfs",  "mqueue",          "nsfs",
        "proc",   "pstore",      "ramfs",    "rpc_pipefs", "securityfs", "selinuxfs",       "sysfs",
        "tmpfs",  "tracefs",     "overlay",  "squashfs",   "nfsd",       "fuse.gvfsd-fuse", "fuse.portal"};
    return std::find(kPseudo.begin(), kPseudo.end(), type) != kPseudo.end();
}

std::vector<MountEntry> DriveCandidates(std::vector<MountEntry> entries)
{
    std::map<std::string, MountEntry> byMountPoint;
    for (MountEntry& e : entries) {
        if (!IsPseudoFileSystem(e.type))
            byMountPoint.insert_or_assign(e.mountPoint, std::move(e));
        else
            byMountPoint.erase(e.mountPoint);
    }
    std::vector<MountEntry> drives;
    drives.reserve(byMountPoint.size());
    for (auto& [mountPoint, e] : byMountPoint)
        drives.push_back(std::move(e));
    return drives;
}
