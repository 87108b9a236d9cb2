/*
 * Takes the inner host's list afresh on each call and drops drives whose root is hidden.
 */
#include "cli/ChosenDeviceHost.h"

#include <algorithm>

std::vector<HostDrive> ChosenDeviceHost::ListDrives()
{
    std::vector<HostDrive> drives = Inner().ListDrives();
    std::erase_if(drives, [this](const HostDrive& d) {
        return std::find(m_hidden.begin(), m_hidden.end(), d.root) != m_hidden.end();
    });
    return drives;
}
