#pragma once

#include "host/DeviceHost.h"

#include <string>
#include <vector>

// True for the id that names no port: empty, or the COM number 0.
bool IsNoPort(const PortId& port);

// The target's ports, enumerated once at construction: those whose friendly
// name contains "ZIR", named by it, and then those whose product name
// (HostPort::productName) does, named by that. Without widgets, so any
// thread may build one.
class PortList {
public:
    explicit PortList(DeviceHost& host);

    int GetPortCount() const { return static_cast<int>(m_ports.size()); }
    // The first port; empty when there is none.
    PortId GetFirstPort() const;

    // Parallel: entry i of one belongs to entry i of the other.
    const std::vector<PortId>& Ports() const { return m_ports; }
    const std::vector<std::string>& Names() const { return m_names; }
    // The names the system's own tools show (Device Manager's), which are
    // Names() unless a port is named after its product string.
    const std::vector<std::string>& SystemNames() const { return m_systemNames; }

private:
    std::vector<PortId> m_ports;
    std::vector<std::string> m_names;
    std::vector<std::string> m_systemNames;
};
