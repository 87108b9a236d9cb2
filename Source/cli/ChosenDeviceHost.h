#pragma once

#include "host/DeviceHost.h"

#include <string>
#include <vector>

// The host as one device on a bench of several sees it: the bootloader
// drives of the other devices, listed when the upgrade began, are hidden, so
// that neither the drive search nor the worker can take another device's
// drive for the chosen one's. A drive that appears later (the chosen
// device's after its reset, or after a power cycle at another folder) is
// listed; ports pass unchanged, as the worker asks only new ones.
class ChosenDeviceHost final : public DeviceHost {
public:
    ChosenDeviceHost(DeviceHost& inner, std::vector<std::string> hiddenRoots)
        : m_inner(inner), m_hidden(std::move(hiddenRoots))
    {
    }

    std::vector<HostPort> ListPorts() override { return m_inner.ListPorts(); }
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
    const std::vector<std::string> m_hidden;
};
