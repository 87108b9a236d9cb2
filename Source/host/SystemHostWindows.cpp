#include "host/DeviceHost.h"

#include <windows.h>

namespace {

class WindowsHost final : public DeviceHost {
public:
    std::vector<HostPort> ListPorts() override { return {}; }
    std::vector<HostDrive> ListDrives() override { return {}; }
    void Sleep(std::chrono::milliseconds duration) override { ::Sleep(static_cast<DWORD>(duration.count())); }
};

} // namespace

std::unique_ptr<DeviceHost> MakeSystemHost()
{
    return std::make_unique<WindowsHost>();
}
