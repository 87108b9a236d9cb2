#include "host/MountTable.h"

#include <algorithm>
#include <array>
#include <map>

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

// The kernel escapes only space, tab, newline and backslash in names: any
// other byte, \r or \v among them, belongs to the name it stands in.
bool IsFieldSeparator(char c)
{
    return c == ' ' || c == '\t';
}

// Up to `wanted` fields of one line, as getmntent reads them.
std::vector<std::string_view> Fields(std::string_view line, std::size_t wanted)
{
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    while (fields.size() < wanted) {
        while (at < line.size() && IsFieldSeparator(line[at]))
            ++at;
        if (at == line.size())
            break;
        const std::size_t start = at;
        while (at < line.size() && !IsFieldSeparator(line[at]))
            ++at;
        fields.push_back(line.substr(start, at - start));
    }
    return fields;
}

} // namespace

std::vector<MountEntry> ParseMountTable(std::string_view text)
{
    std::vector<MountEntry> entries;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        const std::vector<std::string_view> fields = Fields(text.substr(0, end), 3);
        text.remove_prefix(std::min(end + 1, text.size()));
        if (fields.size() < 3 || fields[0].front() == '#')
            continue;
        entries.push_back({Unescape(fields[0]), Unescape(fields[1]), Unescape(fields[2])});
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
