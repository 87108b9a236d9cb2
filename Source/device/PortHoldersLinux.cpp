/*
 * Finds who has a terminal open by comparing device numbers, not paths. FindPortHolders resolves
 * the port to its device number, then walks the numeric entries of the /proc tree and looks up
 * each descriptor in the same way. For a pseudo-terminal it also reads the fdinfo of ptmx
 * descriptors to recognise the far end. Errors yield fewer or no holders instead of being raised.
 */
#include "device/PortHolders.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace fs = std::filesystem;

namespace {

// Unix98 pseudo-terminal slaves; the multiplexer /dev/ptmx hands out masters.
constexpr unsigned kPtySlaveMajorFirst = 136;
constexpr unsigned kPtySlaveMajorLast = 143;
constexpr unsigned kPtySlaveMinors = 256;
const dev_t kPtmx = makedev(5, 2);

std::optional<long> Pid(const std::string& name)
{
    // The empty test is needed because all_of is true for an empty range.
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c); }))
        return std::nullopt;
    return std::strtol(name.c_str(), nullptr, 10);
}

std::optional<dev_t> CharDevice(const fs::path& path)
{
    struct stat st {};
    // stat follows symbolic links, so an fd entry yields the device behind it, and an alias of the
    // port compares equal to its real path.
    if (stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode))
        return std::nullopt;
    return st.st_rdev;
}

std::optional<long> PtyIndex(dev_t device)
{
    const unsigned major = ::major(device);
    if (major < kPtySlaveMajorFirst || major > kPtySlaveMajorLast)
        return std::nullopt;
    // Major 137, minor 3 gives (137 - 136) * 256 + 3 = 259, the slave /dev/pts/259.
    return static_cast<long>((major - kPtySlaveMajorFirst) * kPtySlaveMinors + ::minor(device));
}

// The pseudo-terminal whose master an open /dev/ptmx descriptor is, from its
// fdinfo ("tty-index:").
std::optional<long> MasterIndex(const fs::path& fdinfo)
{
    std::ifstream in(fdinfo);
    std::string key;
    while (in >> key) {
        if (key == "tty-index:") {
            long index = -1;
            if (in >> index)
                return index;
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::string CommandName(const fs::path& comm)
{
    std::ifstream in(comm);
    std::string name;
    std::getline(in, name);
    return name;
}

} // namespace

std::vector<PortHolder> FindPortHolders(const std::string& devicePath, long self, const std::string& procRoot)
{
    std::vector<PortHolder> holders;
    const std::optional<dev_t> device = CharDevice(devicePath);
    if (!device)
        return holders;
    const std::optional<long> ptyIndex = PtyIndex(*device);
    std::error_code ec;
    for (fs::directory_iterator it(procRoot, ec), end; !ec && it != end; it.increment(ec)) {
        const std::optional<long> pid = Pid(it->path().filename().string());
        if (!pid || *pid == self)
            continue;
        bool holds = false;
        bool farEnd = false;
        // Kept apart from ec: an unreadable or vanished process ends only its own descriptor scan,
        // not the whole walk.
        std::error_code fdError;
        for (fs::directory_iterator fd(it->path() / "fd", fdError), fdEnd; !fdError && fd != fdEnd;
             fd.increment(fdError)) {
            const std::optional<dev_t> opened = CharDevice(fd->path());
            if (opened == device)
                holds = true;
            else if (ptyIndex && opened == kPtmx)
                farEnd = farEnd || MasterIndex(it->path() / "fdinfo" / fd->path().filename()) == ptyIndex;
        }
        // Decided after all descriptors, since the master may be listed before or after the slave.
        if (holds && !farEnd)
            holders.push_back({*pid, CommandName(it->path() / "comm")});
    }
    std::sort(holders.begin(), holders.end(), [](const PortHolder& a, const PortHolder& b) { return a.pid < b.pid; });
    return holders;
}
