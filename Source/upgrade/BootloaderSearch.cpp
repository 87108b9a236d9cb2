/*
 * Picks the first drive, in the caller's order, whose label equals kBootloaderLabel and whose root
 * holds README.HTM. A drive without a label does not match, and a failed file check counts as
 * absence.
 */
#include "upgrade/BootloaderSearch.h"

#include "host/TextConversion.h"

#include <algorithm>
#include <filesystem>

std::atomic<bool> g_firstSearch{true};

namespace {

bool HasReadme(const HostDrive& drive)
{
    std::error_code ec;
    return std::filesystem::exists(PathFromUtf8(drive.root) / "README.HTM", ec);
}

} // namespace

bool IsBootloaderDrive(const HostDrive& drive)
{
    return HasReadme(drive) && drive.label && *drive.label == kBootloaderLabel;
}

std::optional<HostDrive> PickBootloaderDrive(const std::vector<HostDrive>& drives)
{
    const auto it = std::find_if(drives.begin(), drives.end(), IsBootloaderDrive);
    if (it == drives.end())
        return std::nullopt;
    return *it;
}
