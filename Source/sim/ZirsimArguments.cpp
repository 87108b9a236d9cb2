/*
 * Turns zirsim's command line into a ZirsimArguments: the host directory and one filled-in set of
 * device options per device. ParseZirsimArguments walks the words from left to right and hands
 * each option with its value to SetOption, which takes the shared options itself and passes the
 * rest to SetDeviceOption for the device added last. Each --and appends a device with fresh
 * defaults from DeviceDefaults. Checks across devices and the time scale wait until the walk is
 * over, because later words can still change them. Messages go to standard error at the point of
 * failure, and the functions in between return only success or failure.
 */
#include "sim/ZirsimArguments.h"

#include "sim/TimeScale.h"

#include <array>
#include <charconv>
#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace fs = std::filesystem;

namespace {

// DeviceDefaults counts up from these first values. E to Z gives 22 letters, which is also the
// limit on devices when drives go by letter; the usage text repeats these numbers in words and has
// to change with them.
constexpr int kFirstComNumber = 5;
constexpr char kFirstDrive = 'E';
constexpr char kLastDrive = 'Z';

} // namespace

// The text is one literal written with fputs, so a percent sign in it would need no escaping.
// Defaults, ranges and fault names are spelled out by hand here, not taken from the code that
// enforces them.
void PrintZirsimUsage(std::FILE* to)
{
    std::fputs("Usage: zirsim --host DIR [--time-scale F] [--drives letters|folders] DEVICE [--and DEVICE ...]\n"
               "  DEVICE: [--family kz|kz1] [--version A.B.C.D] [--fault NAME ...] [--port NAME]\n"
               "          [--drive LETTER] [--usb-location PATH|none] [--drive-usb-location PATH|none]\n"
               "          [--start application|bootloader|off]\n"
               "\n"
               "Plays KZ/JT devices in the host directory DIR until SIGINT or SIGTERM:\n"
               "  DIR/ports/NAME        a device's serial port while its application runs\n"
               "  DIR/drives/LETTER/    its bootloader drive, with LETTER.label (DIR/media/FOLDER/ and\n"
               "                        FOLDER.label with --drives folders)\n"
               "  DIR/port-locations/NAME, DIR/drives/LETTER.location (DIR/media/FOLDER.location)\n"
               "                        where the device hangs on the USB tree\n"
               "and prints one line per event on standard output. With more than one\n"
               "device each line starts with the device's drive letter, e.g. \"[F] reset\" (its number\n"
               "from 1 with --drives folders, e.g. \"[2] reset\").\n"
               "The line after \"STARTAPP.DEL deleted\" tells what the drive's FIRMWARE.BIN held\n"
               "then: \"FIRMWARE.BIN held N bytes, CRC-32 0xXXXXXXXX\" (zlib's CRC-32) or\n"
               "\"FIRMWARE.BIN held no file\".\n"
               "\n"
               "  --host DIR            the host directory, shared by every device\n"
               "  --time-scale F        multiplies every delay of every device, 0 < F <= 1000 (default 1)\n"
               "  --drives letters|folders\n"
               "                        how the host names the drives: letters E to Z as on Windows\n"
               "                        (default; 22 devices at most), or folders as a Linux desktop\n"
               "                        mounts them, named after the label (ZIRBootload, ZIRBootload1,\n"
               "                        ...), each attach taking the first name free; any number of\n"
               "                        devices\n"
               "  --and                 the options after it describe one more device\n"
               "  --family kz|kz1       the installed image's family (default kz)\n"
               "  --version A.B.C.D     the installed image's version (default 1.0.5.2)\n"
               "  --fault NAME          a fault, repeatable or comma-separated:\n"
               "                        silent, late, stray-byte, wrong-magic, short-answer, hang-up,\n"
               "                        no-restart, copy-fails-once, copy-fails-always, write-protected,\n"
               "                        slow-drive, refuses-image, remounts\n"
               "                        remounts: each power cycle moves the drive to the next letter,\n"
               "                        leaving the old folder behind, empty and unlabelled\n"
               "                        slow-drive: the drive comes 25 s (scaled) and 1 s after the\n"
               "                        reset, after the upgrader's search and its retry gave up\n"
               "                        copy-fails-once, copy-fails-always: best effort; the device\n"
               "                        reacts to the deletion of FIRMWARE.BIN on a thread of its own,\n"
               "                        and a copy made before it has reacted still succeeds\n"
               "                        write-protected: FIRMWARE.BIN is a folder that cannot be\n"
               "                        removed, so a deletion fails with \"Is a directory\" where a\n"
               "                        read-only drive gives \"Read-only file system\"\n"
               "  --port NAME           the port's friendly name (default \"ZIR Virtual Port (COM5)\" for\n"
               "                        the first device, COM6 for the second, and so on)\n"
               "  --drive LETTER        the bootloader drive's letter, D to Z (default E for the first\n"
               "                        device, F for the second, and so on); not with --drives folders\n"
               "  --usb-location PATH   where it hangs on the USB tree, shown for its port and its drive\n"
               "                        alike (default usb1/1-2 for the first device, usb1/1-3 for the\n"
               "                        second, and so on); none: the host cannot tell\n"
               "  --drive-usb-location PATH|none\n"
               "                        the drive's alone, where the host tells it otherwise than the\n"
               "                        port's (none: a host that can tell a port's but not a drive's)\n"
               "  --start STATE         how it comes up: application (default), bootloader, off\n"
               "Two devices with the same port name or drive letter are a usage error, and so are two at\n"
               "one USB location unless each was given it (a host that tells only the hub they share).\n"
               "\n"
               "Power: creating the file DIR/power-off removes every device's power, DIR/power-off-LETTER\n"
               "the power of the device with that drive letter (DIR/power-off-N that of device N with\n"
               "--drives folders); removing the file connects it again\n"
               "(e.g. touch DIR/power-off; sleep 5; rm DIR/power-off).\n"
               "\n"
               "Example, two devices, the second one silent and in its bootloader on drive F:\n"
               "  zirsim --host /tmp/zir --version 1.0.5.2 --and --fault silent --start bootloader\n",
               to);
}

namespace {

std::optional<std::array<std::uint8_t, 4>> ParseVersion(std::string_view text)
{
    std::array<std::uint8_t, 4> version{};
    const char* p = text.data();
    const char* end = text.data() + text.size();
    for (std::size_t i = 0; i < version.size(); ++i) {
        unsigned value = 0;
        // from_chars skips no blanks and takes no sign for an unsigned value, so an empty part as
        // in "1..5.2" comes back as an error.
        const auto [next, error] = std::from_chars(p, end, value);
        // A number too large for unsigned is reported through error; 256 and up is caught by the
        // second test, before the cast below would wrap it to 0.
        if (error != std::errc() || value > 255)
            return std::nullopt;
        version[i] = static_cast<std::uint8_t>(value);
        p = next;
        // A dot is required after the first three numbers only. After the fourth, p stays where
        // the number ended, for the check below the loop.
        if (i + 1 < version.size()) {
            if (p == end || *p != '.')
                return std::nullopt;
            ++p;
        }
    }
    // Anything left over, such as the ".1" of "1.0.5.2.1", makes the whole text invalid.
    if (p != end)
        return std::nullopt;
    return version;
}

// Applies the comma-separated names one after another, straight into options. Names ahead of an
// unknown one have already taken effect when it returns false, which does no harm as the caller
// then ends the run with a usage error.
bool ApplyFaults(std::string_view list, SimulatedDevice::Options& options)
{
    for (;;) {
        const std::size_t comma = list.find(',');
        // With no comma left, find gives npos and substr takes the rest. "late,hang-up" yields
        // "late", then remove_prefix(5) leaves "hang-up" as the last name.
        const std::string_view name = list.substr(0, comma);
        if (!SimulatedDevice::ApplyFault(name, options)) {
            // The name is a slice of the list with no terminator of its own, hence the explicit
            // length.
            std::fprintf(stderr, "zirsim: unknown fault \"%.*s\"\n", static_cast<int>(name.size()), name.data());
            return false;
        }
        if (comma == std::string_view::npos)
            return true;
        list.remove_prefix(comma + 1);
    }
}

// The n-th device's defaults (from 0) keep clear of the devices before it.
SimulatedDevice::Options DeviceDefaults(std::size_t n)
{
    SimulatedDevice::Options o;
    o.friendlyName = "ZIR Virtual Port (COM" + std::to_string(kFirstComNumber + n) + ")";
    // The offset stops at 21, which is Z. Only runs with mount folders get beyond that many
    // devices, and there Clashes does not compare letters, so several devices sharing Z is no
    // conflict.
    o.driveLetter = static_cast<char>(kFirstDrive + std::min<std::size_t>(n, kLastDrive - kFirstDrive));
    o.usbLocation = "usb1/1-" + std::to_string(n + 2);
    // A sped-up demo keeps 300 ms of real time for its wait right after
    // the reset; a second more keeps the slow drive behind the demo's
    // retry at any time scale.
    o.delays.slowDriveUnscaled = std::chrono::seconds(1);
    return o;
}

// Leaves o.start as it was when the word is none of the three.
bool SetStart(std::string_view value, SimulatedDevice::Options& o)
{
    using Start = SimulatedDevice::Start;
    if (value == "application")
        o.start = Start::Application;
    else if (value == "bootloader")
        o.start = Start::Bootloader;
    else if (value == "off")
        o.start = Start::Unpowered;
    else
        return false;
    return true;
}

// Sets one option on one device; false, for an unknown option or an unfit value, ends in
// BadOption. Giving an option such as --port twice keeps the last value.
bool SetDeviceOption(std::string_view option, std::string_view value, SimulatedDevice::Options& o)
{
    if (option == "--family") {
        if (value != "kz" && value != "kz1")
            return false;
        o.installed.family = value == "kz1" ? FirmwareInfoBlock::kKz1Family : 0x0001;
        o.installed.size = value == "kz1" ? 24576 : 4096;
    } else if (option == "--version") {
        // Parsed into a local first, so installed.version changes only when the whole text is
        // valid.
        const auto version = ParseVersion(value);
        if (!version)
            return false;
        o.installed.version = *version;
    } else if (option == "--fault") {
        return ApplyFaults(value, o);
    } else if (option == "--port") {
        o.friendlyName = std::string(value);
    } else if (option == "--drive") {
        // Exactly one capital letter. D is allowed here although the defaults start at E.
        if (o.mountFolders || value.size() != 1 || value[0] < 'D' || value[0] > kLastDrive)
            return false;
        o.driveLetter = value[0];
    } else if (option == "--usb-location") {
        if (value.empty())
            return false;
        // An empty location stands for "none", and Clashes leaves such devices out of its
        // comparison. An empty value on the command line is refused above, so it cannot pass for
        // "none".
        o.usbLocation = value == "none" ? std::string() : std::string(value);
    } else if (option == "--drive-usb-location") {
        if (value.empty())
            return false;
        // Kept apart from usbLocation, and not compared by Clashes.
        o.driveUsbLocation = value == "none" ? std::string() : std::string(value);
    } else if (option == "--start") {
        return SetStart(value, o);
    } else {
        return false;
    }
    return true;
}

// The shared options belong before the first --and, where they read as
// options of the whole run rather than of the device they stand beside.
bool SetOption(std::string_view option, std::string_view value, ZirsimArguments& args, std::optional<double>& timeScale)
{
    // One device in the list means no --and has been read yet.
    const bool first = args.devices.size() == 1;
    if (option == "--host") {
        if (!first || value.empty())
            return false;
        args.host = fs::path(value);
        return true;
    }
    if (option == "--drives") {
        if (!first || (value != "letters" && value != "folders"))
            return false;
        // Set on the only device there is so far; ParseZirsimArguments copies it to each device
        // added later.
        args.devices.back().mountFolders = value == "folders";
        return true;
    }
    if (option == "--time-scale") {
        // A device that never moves would never answer.
        timeScale = first ? ParseTimeScale(value) : std::nullopt;
        // ParseTimeScale lets 0 through, so it is turned down here. After an --and the value is
        // empty, which refuses the option as well.
        return timeScale && *timeScale != 0;
    }
    return SetDeviceOption(option, value, args.devices.back());
}

// `placed`: the devices whose location was given rather than taken by default.
bool Clashes(const std::vector<SimulatedDevice::Options>& devices, const std::set<std::size_t>& placed)
{
    std::set<std::string> names;
    std::set<char> letters;
    std::map<std::string, bool> locations; // whether every device there was placed
    for (std::size_t n = 0; n < devices.size(); ++n) {
        const SimulatedDevice::Options& d = devices[n];
        const bool given = placed.count(n) > 0;
        // emplace keeps an entry that already exists, so `at` then carries the flag of the device
        // that came first.
        const auto [at, fresh] = locations.emplace(d.usbLocation, given);
        // Sharing is allowed only if both sides were given the location. With --usb-location
        // usb1/1-3 on the first device, the second one's default usb1/1-3 clashes; given
        // explicitly to both, it passes.
        if (!d.usbLocation.empty() && !fresh && !(at->second && given)) {
            std::fprintf(stderr, "zirsim: two devices at the USB location \"%s\" (see zirsim --help)\n",
                         d.usbLocation.c_str());
            return true;
        }
        if (!names.insert(d.friendlyName).second) {
            std::fprintf(stderr, "zirsim: two devices with the port \"%s\" (see zirsim --help)\n",
                         d.friendlyName.c_str());
            return true;
        }
        if (!d.mountFolders && !letters.insert(d.driveLetter).second) {
            std::fprintf(stderr, "zirsim: two devices with the drive %c (see zirsim --help)\n", d.driveLetter);
            return true;
        }
    }
    return false;
}

// Shows the option together with the word after it, if there is one, and returns the exit status
// for main.
int BadOption(int argc, char** argv, int i)
{
    std::fprintf(stderr, "zirsim: bad option %s%s%s (see zirsim --help)\n", argv[i], i + 1 < argc ? " " : "",
                 i + 1 < argc ? argv[i + 1] : "");
    return 2;
}

} // namespace

int ParseZirsimArguments(int argc, char** argv, ZirsimArguments& args)
{
    // The list is never empty from here on, which front() and back() rely on.
    args.devices = {DeviceDefaults(0)};
    std::optional<double> timeScale;
    std::set<std::size_t> placed;
    // Starts past the program name. The step varies: one word for --and, two for an option with
    // its value. A value is never read as an option, so "--port --help" names a port "--help".
    for (int i = 1; i < argc;) {
        const std::string_view option = argv[i];
        if (option == "--help" || option == "-h") {
            PrintZirsimUsage(stdout);
            return -1;
        }
        if (option == "--and") {
            const bool folders = args.devices.front().mountFolders;
            // Z minus E is 21, so the check first refuses at 22 devices, when a 23rd is asked for.
            if (!folders && args.devices.size() > static_cast<std::size_t>(kLastDrive - kFirstDrive)) {
                std::fprintf(stderr, "zirsim: more devices than the drive letters E to Z; --drives folders "
                                     "plays any number (see zirsim --help)\n");
                return 2;
            }
            // The size before the push is the new device's index: the second device gets n = 1,
            // thus COM6, F and usb1/1-3.
            args.devices.push_back(DeviceDefaults(args.devices.size()));
            args.devices.back().mountFolders = folders;
            ++i;
            continue;
        }
        // The bound is tested first, so argv[i + 1] is read only when a value is there.
        if (i + 1 >= argc || !SetOption(option, argv[i + 1], args, timeScale))
            return BadOption(argc, argv, i);
        // Recorded only once the option was accepted, under the index of the device being
        // described.
        if (option == "--usb-location")
            placed.insert(args.devices.size() - 1);
        i += 2;
    }
    if (args.host.empty()) {
        std::fprintf(stderr, "zirsim: --host DIR is required (see zirsim --help)\n");
        return 2;
    }
    // Runs after the last option, since a default may clash until a later word replaces it:
    // "--drive F --and" needs another --drive for the second device, whose default is F too.
    if (Clashes(args.devices, placed))
        return 2;
    // Written to the devices last, so those added after --time-scale get it as well; without the
    // option the scale is 1.
    for (SimulatedDevice::Options& d : args.devices)
        d.timeScale = timeScale.value_or(1.0);
    return 0;
}
