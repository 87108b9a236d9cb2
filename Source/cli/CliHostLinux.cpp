#include "cli/CliHost.h"

#include "sim/SimulatedHost.h"

#include <QCoreApplication>

#include <filesystem>

const bool kCliHostFolders = true;

namespace {

// The Linux host reaches UDisks2 over Qt's D-Bus, which wants an
// application object in the process; no event loop runs.
class LinuxCliHost final : public CliHost {
public:
    // The host is made once the application object exists.
    explicit LinuxCliHost(char** argv) : m_app(m_argc, argv), m_host(MakeSystemHost()) {}
    DeviceHost& Host() override { return *m_host; }

private:
    int m_argc = 1; // Qt keeps a reference; the program's name only
    QCoreApplication m_app;
    std::unique_ptr<DeviceHost> m_host;
};

class FolderCliHost final : public CliHost {
public:
    FolderCliHost(const std::filesystem::path& dir, double timeScale)
        // Sped up, the 100 ms answer wait would shrink below what a
        // simulated device needs on a busy machine: a zirsim built with a
        // sanitizer, among suites running side by side, has missed 300 ms.
        // Only a device that never answers waits it out.
        : m_host(dir, timeScale, timeScale < 1.0 ? std::chrono::milliseconds(1000) : std::chrono::milliseconds(0))
    {
    }
    DeviceHost& Host() override { return m_host; }

private:
    SimulatedHost m_host;
};

} // namespace

std::unique_ptr<CliHost> MakeCliHost(const CliOptions& options, char** argv, std::string& error)
{
    if (options.host) {
        std::error_code ec;
        const std::filesystem::path dir = std::filesystem::absolute(*options.host, ec);
        if (ec || !std::filesystem::is_directory(dir, ec)) {
            error = "--host " + *options.host + " is no folder";
            return nullptr;
        }
        return std::make_unique<FolderCliHost>(dir, options.timeScale);
    }
    return std::make_unique<LinuxCliHost>(argv);
}
