#pragma once

#include "host/DeviceHost.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

// Ports a test plugs in and pulls while a bench window's worker lists
// them: device `d` is the port "ZIR d" at /dev/ttyd, hanging at the place
// given; no drives, and waits return at once.
class PluggedHost final : public DeviceHost {
public:
    void Plug(char d, const std::string& location)
    {
        std::lock_guard lock(m_mutex);
        const std::string path = std::string("/dev/tty") + d;
        m_ports.emplace_back(std::string("ZIR ") + d, path);
        m_at[path] = location;
    }
    void Pull(char d)
    {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_ports, [&](const HostPort& p) { return p.id == std::string("/dev/tty") + d; });
    }
    std::vector<HostPort> ListPorts() override
    {
        std::lock_guard lock(m_mutex);
        return m_ports;
    }
    std::vector<HostDrive> ListDrives() override { return {}; }
    void Sleep(std::chrono::milliseconds) override {}
    std::string PortLocation(const PortId& port) override
    {
        std::lock_guard lock(m_mutex);
        return m_at[port];
    }
    std::string DriveLocation(const HostDrive&) override { return {}; }

private:
    std::mutex m_mutex;
    std::vector<HostPort> m_ports;
    std::map<std::string, std::string> m_at;
};
