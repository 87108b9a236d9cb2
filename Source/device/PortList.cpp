/*
 * Filters the host's ports down to the target's, keeping the host's order; three vectors grow
 * together, so one index fits all.
 */
#include "device/PortList.h"

bool IsNoPort(const PortId& port)
{
    return port.empty() || port == "0";
}

namespace {

bool NamesTarget(const std::string& name)
{
    return name.find("ZIR") != std::string::npos;
}

} // namespace

PortList::PortList(DeviceHost& host)
{
    for (HostPort& p : host.ListPorts()) {
        if (!NamesTarget(p.friendlyName) && !NamesTarget(p.productName))
            continue;
        // Must precede the next line, which moves friendlyName away.
        m_names.push_back(NamesTarget(p.friendlyName) ? p.friendlyName : p.productName);
        m_systemNames.push_back(std::move(p.friendlyName));
        m_ports.push_back(std::move(p.id));
    }
}

PortId PortList::GetFirstPort() const
{
    return m_ports.empty() ? PortId{} : m_ports.front();
}
