#include "host/DeviceHost.h"

#include <thread>

namespace {

class LinuxHost final : public DeviceHost {
public:
    std::vector<HostPort> ListPorts() override { return {}; }
    std::vector<HostDrive> ListDrives() override { return {}; }
    void Sleep(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
};

} // namespace

std::unique_ptr<DeviceHost> MakeSystemHost()
{
    return std::make_unique<LinuxHost>();
}
