/*
 * Narrows another host's ports and drives to those at one USB location. An empty location lists
 * nothing, as it would otherwise equal the location of any device whose place is unknown.
 */
#include "cli/LocatedHost.h"

#include <algorithm>

std::vector<HostPort> LocatedHost::ListPorts()
{
    std::vector<HostPort> ports = Inner().ListPorts();
    std::erase_if(ports,
                  [this](const HostPort& p) { return m_location.empty() || Inner().PortLocation(p.id) != m_location; });
    return ports;
}

std::vector<HostDrive> LocatedHost::ListDrives()
{
    std::vector<HostDrive> drives = Inner().ListDrives();
    std::erase_if(drives,
                  [this](const HostDrive& d) { return m_location.empty() || Inner().DriveLocation(d) != m_location; });
    return drives;
}

DriveMount LocatedHost::MountDrive(const std::string& label)
{
    // Without a location, no mount is attempted.
    if (m_location.empty())
        return {};
    return Inner().MountDriveAt(label, m_location);
}
