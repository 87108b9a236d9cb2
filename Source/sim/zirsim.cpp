// zirsim: plays simulated KZ/JT devices in one host directory until it is
// stopped, printing one line per thing a device does.

#include "sim/FirmwareReport.h"
#include "sim/SimulatedDevice.h"
#include "sim/SimulatedDrive.h"
#include "sim/ZirsimArguments.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <csignal>
#include <ctime>
#include <pthread.h>

namespace fs = std::filesystem;

namespace {

constexpr const char* kPowerOffFile = "power-off";
constexpr long kLoopNanoseconds = 20'000'000;

// One device and the files that take its power away: the one for every
// device and its own.
struct Played {
    std::unique_ptr<SimulatedDevice> device;
    fs::path allOff;
    fs::path ownOff;

    bool PowerWanted() const
    {
        std::error_code ec;
        return !fs::exists(allOff, ec) && !fs::exists(ownOff, ec);
    }
};

void PrintEvent(const std::string& prefix, const std::string& event)
{
    // The devices print from threads of their own; a line goes out whole.
    ::flockfile(stdout);
    std::fputs(prefix.c_str(), stdout);
    std::fputs(event.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    ::funlockfile(stdout);
}

// Called for each event of one device, one at a time, before the device
// acts on it: when STARTAPP.DEL goes, its drive is still there to be read.
// `name` follows the drive as it moves.
void FollowDrive(const std::string& event, const fs::path& host, std::string& name, const std::string& prefix)
{
    constexpr std::string_view kAttached = "attached drive ";
    if (event.starts_with(kAttached) && event.size() > kAttached.size())
        name = event.substr(kAttached.size(), event.find(' ', kAttached.size()) - kAttached.size());
    if (event != "STARTAPP.DEL deleted")
        return;
    // While a copy fault holds the drive's folder aside, its files are there.
    std::error_code ec;
    const fs::path folder = SimulatedDrive::FolderOf(host, name);
    const fs::path root = fs::is_directory(folder / name, ec) ? folder / name : folder / ("." + name + ".away");
    PrintEvent(prefix, DescribeFirmwareFile(root / "FIRMWARE.BIN"));
}

std::vector<Played> StartDevices(ZirsimArguments& args)
{
    std::vector<Played> played;
    const bool several = args.devices.size() > 1;
    for (SimulatedDevice::Options& options : args.devices) {
        Played p;
        // A drive in a mount folder changes its name as it comes and goes,
        // so such a device goes by its number.
        const std::string tag =
            options.mountFolders ? std::to_string(played.size() + 1) : std::string(1, options.driveLetter);
        p.allOff = args.host / kPowerOffFile;
        p.ownOff = args.host / (std::string(kPowerOffFile) + "-" + tag);
        const std::string prefix = several ? "[" + tag + "] " : std::string();
        options.onEvent = [prefix, host = args.host,
                           name = std::string(1, options.driveLetter)](const std::string& event) mutable {
            PrintEvent(prefix, event);
            FollowDrive(event, host, name, prefix);
        };
        if (!p.PowerWanted())
            options.start = SimulatedDevice::Start::Unpowered;
        p.device = std::make_unique<SimulatedDevice>(args.host, options);
        played.push_back(std::move(p));
    }
    return played;
}

// Follows the power files until SIGINT or SIGTERM arrives.
void Play(std::vector<Played>& played, const sigset_t& stopSignals)
{
    const timespec tick{0, kLoopNanoseconds};
    for (;;) {
        if (sigtimedwait(&stopSignals, nullptr, &tick) > 0)
            return;
        for (Played& p : played) {
            const bool wanted = p.PowerWanted();
            const bool unpowered = p.device->GetMode() == SimulatedDevice::Mode::Unpowered;
            if (!wanted && !unpowered)
                p.device->PowerOff();
            else if (wanted && unpowered)
                p.device->PowerOn();
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    ZirsimArguments args;
    if (const int status = ParseZirsimArguments(argc, argv, args))
        return status < 0 ? 0 : status;

    // Blocked before the devices' threads start, so they inherit the mask and
    // only the main loop takes the signals.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        std::vector<Played> played = StartDevices(args);
        Play(played, stopSignals);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zirsim: %s\n", e.what());
        return 1;
    }
    return 0;
}
