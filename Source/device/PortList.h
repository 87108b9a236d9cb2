#pragma once

#include "host/DeviceHost.h"

#include <string>
#include <vector>

// Appends every port the host lists, in the host's order. True when the
// enumeration ran to its end.
bool EnumerateComPorts(DeviceHost& host, std::vector<PortId>& ports, std::vector<std::string>& names);

// True for the id that names no port: empty, or the COM number 0.
bool IsNoPort(const PortId& port);

// The target's ports: those whose friendly name contains "ZIR", enumerated
// once at construction. Without widgets, so any thread may build one.
class PortList {
public:
    explicit PortList(DeviceHost& host);

    int GetPortCount() const { return static_cast<int>(m_ports.size()); }
    // The first port; empty when there is none.
    PortId GetFirstPort() const;

    // Parallel: entry i of one belongs to entry i of the other.
    const std::vector<PortId>& Ports() const { return m_ports; }
    const std::vector<std::string>& Names() const { return m_names; }

private:
    std::vector<PortId> m_ports;
    std::vector<std::string> m_names;
};
