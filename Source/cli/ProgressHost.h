#pragma once

#include "host/DeviceHost.h"

class ConsoleOutput;

// Passes everything on to `inner`, and counts each long wait down on the
// console's progress line ("Waiting for the device ... 8 s"), a second at a
// time of the program's clock, whatever the host's time scale. Only waits
// longer than a second are shown: the countdown's one-second ticks show
// their own count.
class ProgressHost final : public DeviceHost {
public:
    ProgressHost(DeviceHost& inner, ConsoleOutput& out) : m_inner(inner), m_out(out) {}

    std::vector<HostPort> ListPorts() override { return m_inner.ListPorts(); }
    std::vector<HostDrive> ListDrives() override { return m_inner.ListDrives(); }
    void Sleep(std::chrono::milliseconds duration) override { m_inner.Sleep(duration); }
    bool SleepServing(std::chrono::milliseconds duration, const std::function<bool()>& serve) override;
    DriveMount MountDrive(const std::string& label) override { return m_inner.MountDrive(label); }
    std::string PortLocation(const PortId& port) override { return m_inner.PortLocation(port); }
    std::string DriveLocation(const HostDrive& drive) override { return m_inner.DriveLocation(drive); }

private:
    DeviceHost& m_inner;
    ConsoleOutput& m_out;
};
