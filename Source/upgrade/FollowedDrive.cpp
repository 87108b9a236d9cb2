#include "upgrade/FollowedDrive.h"

#include "upgrade/BootloaderSearch.h"

#include <algorithm>
#include <filesystem>

namespace {

// No bootloader drive holds a folder of that name: every file looked up
// under it is missing, as on a drive that went away.
constexpr const char* kAway = ".drive-not-attached";

bool Has(const std::vector<std::string>& identities, const std::string& identity)
{
    return std::find(identities.begin(), identities.end(), identity) != identities.end();
}

} // namespace

FollowedDrive::FollowedDrive(DeviceHost& host, std::string root) : m_host(host), m_root(std::move(root)) {}

// A location and a root never read alike: "@" and the location, "/" and the
// root.
std::vector<FollowedDrive::Seen> FollowedDrive::BootloaderDrives()
{
    std::vector<Seen> seen;
    for (HostDrive& d : m_host.ListDrives()) {
        if (!IsBootloaderDrive(d))
            continue;
        const std::string location = m_host.DriveLocation(d);
        std::string identity = location.empty() ? "/" + d.root : "@" + location;
        seen.push_back({std::move(d), std::move(identity)});
    }
    return seen;
}

std::string FollowedDrive::Root()
{
    const std::vector<Seen> drives = BootloaderDrives();
    if (!m_identity)
        for (const Seen& s : drives)
            if (s.drive.root == m_root)
                m_identity = s.identity;
    const auto own = std::find_if(drives.begin(), drives.end(),
                                  [&](const Seen& s) { return m_identity && s.identity == *m_identity; });
    if (own != drives.end()) {
        for (const Seen& s : drives)
            if (s.identity != *m_identity && !Has(m_foreign, s.identity))
                m_foreign.push_back(s.identity);
        m_root = own->drive.root;
        return m_root;
    }
    const auto back =
        std::find_if(drives.begin(), drives.end(), [&](const Seen& s) { return !Has(m_foreign, s.identity); });
    if (back != drives.end()) {
        m_root = back->drive.root;
        m_identity = back->identity;
        return m_root;
    }
    return TakenByAnother(drives) ? (std::filesystem::path(m_root) / kAway).string() : m_root;
}

// Whether another device's drive holds the root last seen. A host may list
// only some drives (a copy of the bench sees those at its own place), so a
// drive it does not list is asked for its location all the same.
bool FollowedDrive::TakenByAnother(const std::vector<Seen>& drives)
{
    if (std::any_of(drives.begin(), drives.end(), [&](const Seen& s) { return s.drive.root == m_root; }))
        return true;
    if (!m_identity || !m_identity->starts_with("@"))
        return false;
    HostDrive there;
    there.root = m_root;
    const std::string location = m_host.DriveLocation(there);
    return !location.empty() && "@" + location != *m_identity;
}
