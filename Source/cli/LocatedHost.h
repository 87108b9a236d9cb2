#pragma once

#include "host/DeviceHost.h"

#include <string>

// The host as the device at one place on the USB tree sees it: only the
// ports and drives that hang there are listed, so that the device's own
// upgrade finds its own port and, after the reset, its own bootloader drive
// while other devices on the bench go through theirs at the same time. A
// port or drive whose place the host cannot tell is never listed.
class LocatedHost final : public DeviceHost {
public:
    LocatedHost(DeviceHost& inner, std::string location) : m_inner(inner), m_location(std::move(location)) {}

    std::vector<HostPort> ListPorts() override;
    std::vector<HostDrive> ListDrives() override;
    void Sleep(std::chrono::milliseconds duration) override { m_inner.Sleep(duration); }
    bool SleepServing(std::chrono::milliseconds duration, const std::function<bool()>& serve) override
    {
        return m_inner.SleepServing(duration, serve);
    }
    DriveMount MountDrive(const std::string& label) override { return m_inner.MountDrive(label); }
    std::string PortLocation(const PortId& port) override { return m_inner.PortLocation(port); }
    std::string DriveLocation(const HostDrive& drive) override { return m_inner.DriveLocation(drive); }

private:
    DeviceHost& m_inner;
    const std::string m_location;
};
