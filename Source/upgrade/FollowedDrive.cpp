/*
 * Each look lists the drives afresh and confirms or moves the stored root. Roots are marked
 * foreign only while that root is attached, so looks before a power cycle decide what may replace
 * it.
 */
#include "upgrade/FollowedDrive.h"

#include "upgrade/BootloaderSearch.h"

#include <algorithm>

FollowedDrive::FollowedDrive(DeviceHost& host, std::string root) : m_host(host), m_root(std::move(root)) {}

std::string FollowedDrive::Root()
{
    std::vector<HostDrive> drives = m_host.ListDrives();
    std::erase_if(drives, [](const HostDrive& d) { return !IsBootloaderDrive(d); });
    const bool attached =
        std::any_of(drives.begin(), drives.end(), [&](const HostDrive& d) { return d.root == m_root; });
    if (attached) {
        for (const HostDrive& d : drives)
            if (d.root != m_root && std::find(m_foreign.begin(), m_foreign.end(), d.root) == m_foreign.end())
                m_foreign.push_back(d.root);
        return m_root;
    }
    // With E: gone, F: marked earlier and G: new, only G: is left to pick.
    std::erase_if(drives, [&](const HostDrive& d) {
        return std::find(m_foreign.begin(), m_foreign.end(), d.root) != m_foreign.end();
    });
    if (const std::optional<HostDrive> back = PickBootloaderDrive(drives))
        m_root = back->root;
    return m_root;
}
