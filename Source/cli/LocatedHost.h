#pragma once

#include "host/ForwardingHost.h"

#include <string>

// The host as the device at one place on the USB tree sees it: only the
// ports and drives that hang there are listed, so that the device's own
// upgrade finds its own port and, after the reset, its own bootloader drive
// while other devices on the bench go through theirs at the same time. A
// port or drive whose place the host cannot tell is never listed, and a
// drive nobody mounted is mounted only if it hangs there.
class LocatedHost final : public ForwardingHost {
public:
    LocatedHost(DeviceHost& inner, std::string location) : ForwardingHost(inner), m_location(std::move(location)) {}

    std::vector<HostPort> ListPorts() override;
    std::vector<HostDrive> ListDrives() override;
    DriveMount MountDrive(const std::string& label) override;

private:
    const std::string m_location;
};
