#include "app/ChoosePort.h"

#include "app/ModalUi.h"
#include "device/PortList.h"

PortId ChoosePort(DeviceHost& host, ModalUi& ui, std::string* name)
{
    const PortList ports(host);
    if (ports.GetPortCount() == 0)
        return {};
    const std::optional<std::size_t> chosen = ui.ChoosePort(ports.Names());
    if (!chosen || *chosen >= ports.Ports().size())
        return {};
    // A name whose port number could not be read lists port 0, which no
    // link can open: the caller takes the drive path instead.
    const PortId& port = ports.Ports()[*chosen];
    if (IsNoPort(port))
        return {};
    if (name)
        *name = ports.Names()[*chosen];
    return port;
}
