#include "device/PortList.h"

bool EnumerateComPorts(DeviceHost& host, std::vector<PortId>& ports, std::vector<std::string>& names)
{
    for (HostPort& p : host.ListPorts()) {
        ports.push_back(std::move(p.id));
        names.push_back(std::move(p.friendlyName));
    }
    return true;
}

bool IsNoPort(const PortId& port)
{
    return port.empty() || port == "0";
}

PortList::PortList(DeviceHost& host)
{
    EnumerateComPorts(host, m_ports, m_names);
    std::size_t i = 0;
    while (i < m_names.size()) {
        if (!m_names[i].empty() && m_names[i].find("ZIR") != std::string::npos) {
            ++i;
            continue;
        }
        m_ports.erase(m_ports.begin() + static_cast<std::ptrdiff_t>(i));
        m_names.erase(m_names.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

PortId PortList::GetFirstPort() const
{
    return m_ports.empty() ? PortId{} : m_ports.front();
}
