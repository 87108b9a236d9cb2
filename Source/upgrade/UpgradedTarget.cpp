#include "upgrade/UpgradedTarget.h"

#include "upgrade/DriveFiles.h"

#include <algorithm>

UpgradedTarget::UpgradedTarget(DeviceHost& host, std::string driveRoot)
    : m_host(host), m_drive(host, std::move(driveRoot)), m_foreign(ListTargetPorts(host))
{
}

TargetAnswer UpgradedTarget::Probe()
{
    // A device is either in its bootloader (drive) or runs its application
    // (port), never both: with the drive still there no answer can be its.
    // The ports are listed before the drive is looked at: a port listed
    // after that look may be the device's own, up as its drive went.
    const std::vector<PortId> listed = ListTargetPorts(m_host);
    if (DriveAttached()) {
        MarkForeign(listed);
        return TargetAnswer::None;
    }
    VersionInfo answered;
    return AskNewTargets(m_host, listed, m_foreign, answered);
}

bool UpgradedTarget::DriveAttached()
{
    return DriveFileExists(DriveFilePath(m_drive.Root(), "README.HTM"));
}

void UpgradedTarget::MarkForeign(const std::vector<PortId>& ports)
{
    for (const PortId& port : ports)
        if (std::find(m_foreign.begin(), m_foreign.end(), port) == m_foreign.end())
            m_foreign.push_back(port);
}
