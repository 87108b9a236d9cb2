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

// An allow-list, not a list of network types: a type missing here only hides
// a drive nobody's bootloader makes, while a network or FUSE type missing
// from a deny-list would freeze the window on a dead server; new such types
// keep appearing (every FUSE program brings its own "fuse.NAME").
bool IsLocalDiskFileSystem(std::string_view type)
{
    static constexpr std::array<std::string_view, 21> kLocal = {
        "vfat", "msdos", "fat", "umsdos", "exfat", "ntfs",    "ntfs3", "fuseblk", "fuse.fusefat", "ext2",  "ext3",
        "ext4", "btrfs", "xfs", "f2fs",   "hfs",   "hfsplus", "udf",   "iso9660", "jfs",          "nilfs2"};
    return std::find(kLocal.begin(), kLocal.end(), type) != kLocal.end();
}

bool MayBlockFileSystem(std::string_view type)
{
    static constexpr std::array<std::string_view, 20> kRemote = {
        "nfs",   "nfs4", "cifs", "smb3",   "smbfs",    "ncpfs", "9p",    "autofs",   "ceph",   "glusterfs",
        "davfs", "afs",  "coda", "lustre", "orangefs", "gfs2",  "ocfs2", "virtiofs", "vboxsf", "fuse"};
    if (std::find(kRemote.begin(), kRemote.end(), type) != kRemote.end())
        return true;
    // Any FUSE server may hang, except those of a local block device.
    return type.starts_with("fuse.") && !IsLocalDiskFileSystem(type);
}

namespace {

// `path` lies strictly inside `mountPoint`. The root is left out: on a
// network root the program itself and every drive already live there.
bool IsBeneath(const std::string& path, const std::string& mountPoint)
{
    return mountPoint != "/" && path.size() > mountPoint.size() && path.starts_with(mountPoint) &&
           path[mountPoint.size()] == '/';
}

} // namespace

std::vector<MountEntry> DriveCandidates(std::vector<MountEntry> entries)
{
    std::map<std::string, MountEntry> visible; // the last mount at each point hides those before it
    for (MountEntry& e : entries)
        visible.insert_or_assign(e.mountPoint, std::move(e));
    std::vector<std::string> blocking;
    for (const auto& [mountPoint, e] : visible)
        if (MayBlockFileSystem(e.type))
            blocking.push_back(mountPoint);
    std::vector<MountEntry> drives;
    for (auto& entry : visible) {
        const std::string& mountPoint = entry.first;
        const bool hidden = std::any_of(blocking.begin(), blocking.end(),
                                        [&](const std::string& point) { return IsBeneath(mountPoint, point); });
        if (IsLocalDiskFileSystem(entry.second.type) && !hidden)
            drives.push_back(std::move(entry.second));
    }
    return drives;
}
