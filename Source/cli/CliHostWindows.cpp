#include "cli/CliHost.h"

#include "host/ScaledHost.h"

#include <cstdlib>

const bool kCliHostFolders = false;

namespace {

// For the tests under Wine only, never for a user (so not in --help): the
// end-to-end tests run the program against zirsim at a time scale, and the
// environment variable JTKZ_CLI_TEST_TIME_SCALE scales every wait of the
// system host as the tests' window program does.
constexpr const char* kTestTimeScaleVariable = "JTKZ_CLI_TEST_TIME_SCALE";

class WindowsCliHost final : public CliHost {
public:
    WindowsCliHost(std::unique_ptr<DeviceHost> system, double scale) : m_system(std::move(system))
    {
        if (scale > 0.0)
            m_scaled = std::make_unique<ScaledHost>(*m_system, scale);
    }
    DeviceHost& Host() override { return m_scaled ? *m_scaled : *m_system; }

private:
    std::unique_ptr<DeviceHost> m_system;
    std::unique_ptr<ScaledHost> m_scaled; // after the host it scales
};

} // namespace

std::unique_ptr<CliHost> MakeCliHost(const CliOptions&, char**, std::string&)
{
    const char* scale = std::getenv(kTestTimeScaleVariable);
    return std::make_unique<WindowsCliHost>(MakeSystemHost(), scale ? std::atof(scale) : 0.0);
}
