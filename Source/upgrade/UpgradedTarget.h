#pragma once

#include "device/TargetProtocol.h"
#include "host/DeviceHost.h"
#include "upgrade/FollowedDrive.h"

#include <string>
#include <vector>

// The device being upgraded, as the worker's probes see it. Its port went
// away with the reset and comes back with its application, so only a port
// that was not listed when the worker started can be its. A port that
// appears while the device's bootloader drive is still there belongs to
// another device plugged in meanwhile: it is never asked afterwards.
class UpgradedTarget {
public:
    // Lists the ports of the other devices; `driveRoot` is the upgraded
    // device's bootloader drive, followed wherever it comes back (see
    // FollowedDrive).
    UpgradedTarget(DeviceHost& host, std::string driveRoot);

    // Enumerates the ports once and asks the new ones (see ProbeNewTarget).
    TargetAnswer Probe();

private:
    bool DriveAttached();
    void MarkForeign(const std::vector<PortId>& ports);

    DeviceHost& m_host;
    FollowedDrive m_drive;
    std::vector<PortId> m_foreign;
};
