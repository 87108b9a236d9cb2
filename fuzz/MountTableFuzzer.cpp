// The mount table the Linux host reads to find drives, from two sides.
//
// Input: split at its NUL bytes (which no name holds), every three parts are
// the device, mount point and file system type of one mount. They are
// written as the kernel writes /proc/self/mounts and must be read back
// exactly. A type of a single byte picks a known type instead, so that
// pseudo file systems turn up. The whole input is also taken as a mount
// table as it stands, to see that any text parses into sound entries.
#include "FuzzSupport.h"

#include "host/MountTable.h"

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

bool Same(const MountEntry& a, const MountEntry& b)
{
    return a.device == b.device && a.mountPoint == b.mountPoint && a.type == b.type;
}

bool SameEntries(const std::vector<MountEntry>& a, const std::vector<MountEntry>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!Same(a[i], b[i]))
            return false;
    return true;
}

// The kernel writes these as a backslash and three octal digits; current
// kernels add '#', so that no line reads as a comment.
constexpr std::string_view kKernelEscapes{" \t\n\\#"};
// Entries parsed from any text must read back the same once written again;
// a blank that came from an escape goes back into one, as any byte may.
constexpr std::string_view kBlanks{" \t\n\v\f\r\\#"};

std::string Escaped(const std::string& name, std::string_view escapes)
{
    std::string out;
    for (const char c : name) {
        if (escapes.find(c) == std::string_view::npos) {
            out += c;
            continue;
        }
        const auto byte = static_cast<unsigned char>(c);
        out += '\\';
        out += static_cast<char>('0' + (byte >> 6));
        out += static_cast<char>('0' + ((byte >> 3) & 7));
        out += static_cast<char>('0' + (byte & 7));
    }
    return out;
}

std::string MountsFile(const std::vector<MountEntry>& entries, std::string_view escapes)
{
    std::string text;
    for (const MountEntry& e : entries)
        text += Escaped(e.device, escapes) + ' ' + Escaped(e.mountPoint, escapes) + ' ' + Escaped(e.type, escapes) +
                " rw 0 0\n";
    return text;
}

constexpr std::array<std::string_view, 12> kTypes = {"vfat",    "exfat",    "ext4",     "tmpfs",
                                                     "proc",    "sysfs",    "devtmpfs", "fuse.gvfsd-fuse",
                                                     "overlay", "squashfs", "ntfs3",    "fuseblk"};

// Mounts as the kernel holds them: a device name ("none" when there is
// none), an absolute mount point and a type are never empty.
std::vector<MountEntry> Mounts(std::string_view input)
{
    const std::vector<std::string> parts = fuzz::Split(std::string(input), '\0');
    std::vector<MountEntry> mounts;
    for (std::size_t i = 0; i + 2 < parts.size(); i += 3) {
        MountEntry e{parts[i], parts[i + 1], parts[i + 2]};
        if (e.device.empty())
            e.device = "none";
        if (e.mountPoint.empty() || e.mountPoint.front() != '/')
            e.mountPoint.insert(0, "/");
        if (e.type.size() == 1)
            e.type = kTypes[static_cast<unsigned char>(e.type.front()) % kTypes.size()];
        else if (e.type.empty())
            e.type = kTypes.front();
        mounts.push_back(std::move(e));
    }
    return mounts;
}

std::size_t Lines(std::string_view text)
{
    std::size_t lines = 0;
    for (const char c : text)
        lines += c == '\n' ? 1 : 0;
    return lines + (text.empty() || text.back() == '\n' ? 0 : 1);
}

// The last mount at a point hides the earlier ones; of those, a drive is a
// local disk's mount that lies beneath no mount that may block (other than
// the root, which the program runs from anyway).
void CheckDriveCandidates(const std::vector<MountEntry>& entries)
{
    std::map<std::string, const MountEntry*> last;
    for (const MountEntry& e : entries)
        last[e.mountPoint] = &e;
    const auto beneathABlockingMount = [&](const std::string& point) {
        for (const auto& [other, e] : last)
            if (MayBlockFileSystem(e->type) && other != "/" && point.rfind(other + "/", 0) == 0)
                return true;
        return false;
    };
    std::vector<MountEntry> wanted;
    for (const auto& [point, e] : last)
        if (IsLocalDiskFileSystem(e->type) && !beneathABlockingMount(point))
            wanted.push_back(*e);
    FUZZ_CHECK(SameEntries(DriveCandidates(entries), wanted));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    const std::vector<MountEntry> mounts = Mounts(input);
    const std::vector<MountEntry> read = ParseMountTable(MountsFile(mounts, kKernelEscapes));
    FUZZ_CHECK(SameEntries(read, mounts));
    CheckDriveCandidates(read);

    const std::vector<MountEntry> parsed = ParseMountTable(input);
    FUZZ_CHECK(parsed.size() <= Lines(input));
    for (const MountEntry& e : parsed)
        FUZZ_CHECK(!e.device.empty() && !e.mountPoint.empty() && !e.type.empty());
    FUZZ_CHECK(SameEntries(ParseMountTable(MountsFile(parsed, kBlanks)), parsed));
    CheckDriveCandidates(parsed);
    return 0;
}
