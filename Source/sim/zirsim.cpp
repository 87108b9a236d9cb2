// zirsim: plays one simulated KZ/JT device in a host directory until it is
// stopped, printing one line per thing the device does.

#include "sim/SimulatedDevice.h"
#include "sim/TimeScale.h"

#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <csignal>
#include <ctime>
#include <pthread.h>

namespace fs = std::filesystem;

namespace {

constexpr const char* kPowerOffFile = "power-off";
constexpr long kLoopNanoseconds = 20'000'000;

void PrintUsage(std::FILE* to)
{
    std::fprintf(to,
                 "Usage: zirsim --host DIR [--family kz|kz1] [--version A.B.C.D] [--fault NAME ...]\n"
                 "              [--time-scale F] [--port NAME] [--drive LETTER] [--start application|bootloader|off]\n"
                 "\n"
                 "Plays one KZ/JT device in the host directory DIR until SIGINT or SIGTERM:\n"
                 "  DIR/ports/NAME        its serial port while the application runs\n"
                 "  DIR/drives/LETTER/    its bootloader drive, with LETTER.label\n"
                 "and prints one line per event on standard output.\n"
                 "\n"
                 "  --family kz|kz1       the installed image's family (default kz)\n"
                 "  --version A.B.C.D     the installed image's version (default 1.0.5.2)\n"
                 "  --fault NAME          a fault, repeatable or comma-separated:\n"
                 "                        silent, late, stray-byte, wrong-magic, short-answer, hang-up,\n"
                 "                        no-restart, copy-fails-once, copy-fails-always, write-protected,\n"
                 "                        slow-drive, refuses-image\n"
                 "                        slow-drive: the drive comes 25 s (scaled) and 1 s after the\n"
                 "                        reset, after the upgrader's search and its retry gave up\n"
                 "                        copy-fails-once, copy-fails-always: best effort; the device\n"
                 "                        reacts to the deletion of FIRMWARE.BIN on a thread of its own,\n"
                 "                        and a copy made before it has reacted still succeeds\n"
                 "                        write-protected: FIRMWARE.BIN is a folder that cannot be\n"
                 "                        removed, so a deletion fails with \"Is a directory\" where a\n"
                 "                        read-only drive gives \"Read-only file system\"\n"
                 "  --time-scale F        multiplies every delay of the device, 0 < F <= 1000 (default 1)\n"
                 "  --port NAME           the port's friendly name (default \"ZIR Virtual Port (COM5)\")\n"
                 "  --drive LETTER        the bootloader drive's letter, D to Z (default E)\n"
                 "  --start STATE         how it comes up: application (default), bootloader, off\n"
                 "\n"
                 "Power: creating the file DIR/%s removes the device's power; removing the\n"
                 "file connects it again (e.g. touch DIR/%s; sleep 5; rm DIR/%s).\n",
                 kPowerOffFile, kPowerOffFile, kPowerOffFile);
}

std::optional<std::array<std::uint8_t, 4>> ParseVersion(std::string_view text)
{
    std::array<std::uint8_t, 4> version{};
    const char* p = text.data();
    const char* end = text.data() + text.size();
    for (std::size_t i = 0; i < version.size(); ++i) {
        unsigned value = 0;
        const auto [next, error] = std::from_chars(p, end, value);
        if (error != std::errc() || value > 255)
            return std::nullopt;
        version[i] = static_cast<std::uint8_t>(value);
        p = next;
        if (i + 1 < version.size()) {
            if (p == end || *p != '.')
                return std::nullopt;
            ++p;
        }
    }
    if (p != end)
        return std::nullopt;
    return version;
}

bool ApplyFaults(std::string_view list, SimulatedDevice::Options& options)
{
    for (;;) {
        const std::size_t comma = list.find(',');
        const std::string_view name = list.substr(0, comma);
        if (!SimulatedDevice::ApplyFault(name, options)) {
            std::fprintf(stderr, "zirsim: unknown fault \"%.*s\"\n", static_cast<int>(name.size()), name.data());
            return false;
        }
        if (comma == std::string_view::npos)
            return true;
        list.remove_prefix(comma + 1);
    }
}

struct Arguments {
    Arguments()
    {
        // A sped-up demo keeps 300 ms of real time for its wait right after
        // the reset; a second more keeps the slow drive behind the demo's
        // retry at any time scale.
        options.delays.slowDriveUnscaled = std::chrono::seconds(1);
    }

    fs::path host;
    SimulatedDevice::Options options;
};

bool SetOption(std::string_view option, std::string_view value, Arguments& args)
{
    SimulatedDevice::Options& o = args.options;
    if (option == "--host") {
        args.host = fs::path(value);
    } else if (option == "--family") {
        if (value != "kz" && value != "kz1")
            return false;
        o.installed.family = value == "kz1" ? FirmwareInfoBlock::kKz1Family : 0x0001;
        o.installed.size = value == "kz1" ? 24576 : 4096;
    } else if (option == "--version") {
        const auto version = ParseVersion(value);
        if (!version)
            return false;
        o.installed.version = *version;
    } else if (option == "--fault") {
        return ApplyFaults(value, o);
    } else if (option == "--time-scale") {
        // A device that never moves would never answer.
        const std::optional<double> scale = ParseTimeScale(value);
        if (!scale || *scale == 0)
            return false;
        o.timeScale = *scale;
    } else if (option == "--port") {
        o.friendlyName = std::string(value);
    } else if (option == "--drive") {
        if (value.size() != 1 || value[0] < 'D' || value[0] > 'Z')
            return false;
        o.driveLetter = value[0];
    } else if (option == "--start") {
        using Start = SimulatedDevice::Start;
        if (value == "application")
            o.start = Start::Application;
        else if (value == "bootloader")
            o.start = Start::Bootloader;
        else if (value == "off")
            o.start = Start::Unpowered;
        else
            return false;
    } else {
        return false;
    }
    return true;
}

// 0: go on; otherwise the exit status.
int ParseArguments(int argc, char** argv, Arguments& args)
{
    // Every option takes a value: the loop steps over both.
    for (int i = 1; i < argc; i += 2) {
        const std::string_view option = argv[i];
        if (option == "--help" || option == "-h") {
            PrintUsage(stdout);
            return -1;
        }
        if (i + 1 >= argc || !SetOption(option, argv[i + 1], args)) {
            std::fprintf(stderr, "zirsim: bad option %s%s%s (see zirsim --help)\n", argv[i], i + 1 < argc ? " " : "",
                         i + 1 < argc ? argv[i + 1] : "");
            return 2;
        }
    }
    if (args.host.empty()) {
        std::fprintf(stderr, "zirsim: --host DIR is required (see zirsim --help)\n");
        return 2;
    }
    return 0;
}

// Follows DIR/power-off until SIGINT or SIGTERM arrives.
void Play(SimulatedDevice& device, const fs::path& powerOffFile, const sigset_t& stopSignals)
{
    const timespec tick{0, kLoopNanoseconds};
    for (;;) {
        if (sigtimedwait(&stopSignals, nullptr, &tick) > 0)
            return;
        std::error_code ec;
        const bool off = fs::exists(powerOffFile, ec);
        const bool unpowered = device.GetMode() == SimulatedDevice::Mode::Unpowered;
        if (off && !unpowered)
            device.PowerOff();
        else if (!off && unpowered)
            device.PowerOn();
    }
}

} // namespace

int main(int argc, char** argv)
{
    Arguments args;
    if (const int status = ParseArguments(argc, argv, args))
        return status < 0 ? 0 : status;

    // Blocked before the device's threads start, so they inherit the mask and
    // only the main loop takes the signals.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    args.options.onEvent = [](const std::string& event) {
        std::fputs(event.c_str(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    };
    try {
        const fs::path powerOffFile = args.host / kPowerOffFile;
        std::error_code ec;
        if (fs::exists(powerOffFile, ec))
            args.options.start = SimulatedDevice::Start::Unpowered;
        SimulatedDevice device(args.host, args.options);
        Play(device, powerOffFile, stopSignals);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zirsim: %s\n", e.what());
        return 1;
    }
    return 0;
}
