#pragma once

#include "host/ForwardingHost.h"

#include <string>
#include <vector>

// The host as one device on a bench of several sees it: the bootloader
// drives of the other devices, listed when the upgrade began, are hidden, so
// that neither the drive search nor the worker can take another device's
// drive for the chosen one's. A drive that appears later (the chosen
// device's after its reset, or after a power cycle at another folder) is
// listed; ports pass unchanged, as the worker asks only new ones.
class ChosenDeviceHost final : public ForwardingHost {
public:
    ChosenDeviceHost(DeviceHost& inner, std::vector<std::string> hiddenRoots)
        : ForwardingHost(inner), m_hidden(std::move(hiddenRoots))
    {
    }

    std::vector<HostDrive> ListDrives() override;

private:
    const std::vector<std::string> m_hidden;
};
