#include "cli/LocatedHost.h"

#include <algorithm>

std::vector<HostPort> LocatedHost::ListPorts()
{
    std::vector<HostPort> ports = m_inner.ListPorts();
    std::erase_if(ports,
                  [this](const HostPort& p) { return m_location.empty() || m_inner.PortLocation(p.id) != m_location; });
    return ports;
}

std::vector<HostDrive> LocatedHost::ListDrives()
{
    std::vector<HostDrive> drives = m_inner.ListDrives();
    std::erase_if(drives,
                  [this](const HostDrive& d) { return m_location.empty() || m_inner.DriveLocation(d) != m_location; });
    return drives;
}
