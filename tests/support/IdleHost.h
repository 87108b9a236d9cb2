#pragma once

#include "host/DeviceHost.h"

// A PC with no device attached, whose waits return at once: for window tests
// that need a host but never reach a device.
class IdleHost final : public DeviceHost {
public:
    std::vector<HostPort> ListPorts() override { return {}; }
    std::vector<HostDrive> ListDrives() override { return {}; }
    void Sleep(std::chrono::milliseconds) override {}
};
