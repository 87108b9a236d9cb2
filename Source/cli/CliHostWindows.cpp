#include "cli/CliHost.h"

#include <algorithm>
#include <cstdlib>

const bool kCliHostFolders = false;

namespace {

// For the tests under Wine only, never for a user (so not in --help): the
// end-to-end tests run the program against zirsim at a time scale, and the
// environment variable JTKZ_CLI_TEST_TIME_SCALE scales every wait of the
// system host as the tests' window program does. The answer wait stays at
// least 300 ms, which a simulated device needs on a busy machine.
constexpr const char* kTestTimeScaleVariable = "JTKZ_CLI_TEST_TIME_SCALE";
constexpr std::chrono::milliseconds kShortestScaledSleep{300};

class ScaledHost final : public DeviceHost {
public:
    ScaledHost(std::unique_ptr<DeviceHost> inner, double scale) : m_inner(std::move(inner)), m_scale(scale) {}

    std::vector<HostPort> ListPorts() override { return m_inner->ListPorts(); }
    std::vector<HostDrive> ListDrives() override { return m_inner->ListDrives(); }
    void Sleep(std::chrono::milliseconds duration) override
    {
        m_inner->Sleep(std::max(Scaled(duration), kShortestScaledSleep));
    }
    bool SleepServing(std::chrono::milliseconds duration, const std::function<bool()>& serve) override
    {
        return m_inner->SleepServing(Scaled(duration), serve);
    }
    DriveMount MountDrive(const std::string& label) override { return m_inner->MountDrive(label); }
    std::string PortLocation(const PortId& port) override { return m_inner->PortLocation(port); }
    std::string DriveLocation(const HostDrive& drive) override { return m_inner->DriveLocation(drive); }

private:
    std::chrono::milliseconds Scaled(std::chrono::milliseconds d) const
    {
        return std::chrono::milliseconds(static_cast<long long>(static_cast<double>(d.count()) * m_scale));
    }

    std::unique_ptr<DeviceHost> m_inner;
    double m_scale;
};

class WindowsCliHost final : public CliHost {
public:
    explicit WindowsCliHost(std::unique_ptr<DeviceHost> host) : m_host(std::move(host)) {}
    DeviceHost& Host() override { return *m_host; }

private:
    std::unique_ptr<DeviceHost> m_host;
};

} // namespace

std::unique_ptr<CliHost> MakeCliHost(const CliOptions&, char**, std::string&)
{
    std::unique_ptr<DeviceHost> host = MakeSystemHost();
    if (const char* scale = std::getenv(kTestTimeScaleVariable)) {
        const double value = std::atof(scale);
        if (value > 0.0)
            host = std::make_unique<ScaledHost>(std::move(host), value);
    }
    return std::make_unique<WindowsCliHost>(std::move(host));
}
