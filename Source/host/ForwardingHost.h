#pragma once

#include "host/DeviceHost.h"

// A host that passes every call on to another; a decorator derives from it
// and overrides only what it changes, so a call added to DeviceHost reaches
// the host beneath every decorator without touching each of them.
class ForwardingHost : public DeviceHost {
public:
    explicit ForwardingHost(DeviceHost& inner) : m_inner(inner) {}

    std::vector<HostPort> ListPorts() override { return m_inner.ListPorts(); }
    std::vector<HostDrive> ListDrives() override { return m_inner.ListDrives(); }
    void Sleep(std::chrono::milliseconds duration) override { m_inner.Sleep(duration); }
    bool SleepServing(std::chrono::milliseconds duration, const std::function<bool()>& serve) override
    {
        return m_inner.SleepServing(duration, serve);
    }
    DriveMount MountDrive(const std::string& label) override { return m_inner.MountDrive(label); }
    DriveMount MountDriveAt(const std::string& label, const std::string& usbLocation) override
    {
        return m_inner.MountDriveAt(label, usbLocation);
    }
    std::string PortLocation(const PortId& port) override { return m_inner.PortLocation(port); }
    std::string DriveLocation(const HostDrive& drive) override { return m_inner.DriveLocation(drive); }
    std::optional<std::size_t> FreeDriveLetters() override { return m_inner.FreeDriveLetters(); }

protected:
    DeviceHost& Inner() const { return m_inner; }

private:
    DeviceHost& m_inner;
};
