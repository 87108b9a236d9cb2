#include "cli/CliArguments.h"

#include "sim/TimeScale.h"

#include <string_view>

namespace {

// The state of one parse. An object serves for a single call of Parse: that call resets only `at`,
// so a second one would find the flags already set and report them as given twice.
struct Parser {
    Parser(const std::vector<std::string>& arguments, bool hostFolderOptions)
        : args(arguments), hostFolders(hostFolderOptions)
    {
    }

    // A reference, not a copy: the caller's vector must outlive the parser.
    const std::vector<std::string>& args;
    bool hostFolders;
    // Index of the argument being looked at. Value moves it on when it takes the next argument as
    // an option's value, so the loop in Parse does not see that argument again.
    std::size_t at = 0;
    CliOptions options;
    // Records that the option appeared at all, whatever its number; History and Common ask this
    // instead of looking at the scale.
    bool timeScaleGiven = false;
    bool help = false;
    bool version = false;
    std::vector<std::string> positional;
    std::string error;

    // Returns false in every case, so that a check can store its message and leave in one
    // statement. Callers pass the false straight up, which is why a later message never replaces
    // the first.
    bool Fail(std::string why)
    {
        error = std::move(why);
        return false;
    }

    // The value of an option given as "--name VALUE" or "--name=VALUE".
    bool Value(const std::string& name, const std::optional<std::string>& inline_, std::string& value)
    {
        if (inline_) {
            value = *inline_;
        } else {
            // The next argument is taken whatever it looks like: in "--port --json" the port's
            // name is "--json", and no JSON is asked for.
            if (at + 1 >= args.size())
                return Fail(name + " needs a value");
            value = args[++at];
        }
        // Catches both "--port=" and an empty argument after "--port", so a slot that is set never
        // holds an empty text.
        if (value.empty())
            return Fail(name + " needs a value that is not empty");
        return true;
    }

    // The filled slot itself shows that the option came before, so no separate flag is needed. The
    // slot is written only after Value has accepted the text.
    bool SetOnce(const std::string& name, std::optional<std::string>& slot, const std::optional<std::string>& inline_)
    {
        if (slot)
            return Fail(name + " is given twice");
        std::string value;
        if (!Value(name, inline_, value))
            return false;
        slot = value;
        return true;
    }

    bool Flag(const std::string& name, bool& slot, const std::optional<std::string>& inline_)
    {
        // An inline value is refused even when it is empty: "--json=" fails as "--json=1" does.
        if (inline_)
            return Fail(name + " takes no value");
        if (slot)
            return Fail(name + " is given twice");
        slot = true;
        return true;
    }

    bool Option(const std::string& arg)
    {
        // Only the first '=' separates, so "--drive=/mnt/a=b" gives the name "--drive" and the
        // value "/mnt/a=b". Without any '=', substr up to npos yields the whole argument and
        // inline_ stays empty.
        const std::size_t equals = arg.find('=');
        const std::string given = arg.substr(0, equals);
        const std::optional<std::string> inline_ =
            equals == std::string::npos ? std::nullopt : std::optional<std::string>(arg.substr(equals + 1));
        const CliOption* known = Find(given);
        if (!known)
            return Fail("unknown option " + given);
        // The long name from the table, not the text as typed: "-y" becomes "--yes" here. The
        // comparisons below need only the long form, and messages name the option by it.
        const std::string name(known->name);
        // Help and version are only noted here, as the walk goes on: an unknown option after
        // "--help" still ends in an error.
        if (name == "--help") {
            help = true;
            return true;
        }
        if (name == "--version") {
            version = true;
            return true;
        }
        if (name == "--json")
            return Flag(name, options.json, inline_);
        if (name == "--ports")
            return Flag(name, options.portNames, inline_);
        if (name == "--yes")
            return Flag(name, options.yes, inline_);
        if (name == "--port")
            return SetOnce(name, options.port, inline_);
        if (name == "--drive")
            return SetOnce(name, options.drive, inline_);
        if (name == "--usb-location")
            return SetOnce(name, options.usbLocation, inline_);
        if (name == "--all")
            return Flag(name, options.all, inline_);
        if (name == "--host")
            return SetOnce(name, options.host, inline_);
        if (name == "--device")
            return SetOnce(name, options.device, inline_);
        if (name == "--last")
            return Count(name, options.last, inline_);
        if (name == "--show")
            return Count(name, options.show, inline_);
        // The one name in the table without a branch above is --time-scale. A new option added to
        // KnownCliOptions needs its own branch, or its value would be read as a time scale.
        return TimeScale(name, inline_);
    }

    // A count of entries or an entry's number: 1 or more.
    bool Count(const std::string& name, std::optional<std::size_t>& slot, const std::optional<std::string>& inline_)
    {
        // The text goes through a local slot first, so the caller's number is set only once every
        // character has been checked.
        std::optional<std::string> text;
        if (!SetOnce(name, text, inline_))
            return false;
        std::size_t n = 0;
        for (const char c : *text) {
            // The size is tested before each further digit is added, so a long run of digits is
            // refused before a 64-bit size_t could wrap. Signs, blanks and decimal points fail as
            // non-digits. For "12", n goes from 0 to 1 to 12.
            if (c < '0' || c > '9' || n > 1000000000)
                return Fail(name + " takes a number from 1 up, not \"" + *text + "\"");
            n = n * 10 + static_cast<std::size_t>(c - '0');
        }
        // Zero passes the loop, as do forms such as "000", and is refused here.
        if (n == 0)
            return Fail(name + " takes a number from 1 up, not \"" + *text + "\"");
        slot = n;
        return true;
    }

    // Matches a long or short name exactly; abbreviations are not accepted. A host folder option
    // is passed over when hostFolders is false, so the user gets the same "unknown option" as for
    // a misspelt name. The pointer goes into the static table and stays valid.
    const CliOption* Find(const std::string& given) const
    {
        for (const CliOption& o : KnownCliOptions())
            if ((o.name == given || (!o.shortName.empty() && o.shortName == given)) && (hostFolders || !o.hostFolders))
                return &o;
        return nullptr;
    }

    bool TimeScale(const std::string& name, const std::optional<std::string>& inline_)
    {
        if (timeScaleGiven)
            return Fail(name + " is given twice");
        std::string value;
        if (!Value(name, inline_, value))
            return false;
        // ParseTimeScale decides what counts as a number in range; an empty result becomes the
        // message with the text as typed.
        const std::optional<double> scale = ParseTimeScale(value);
        if (!scale)
            return Fail("--time-scale takes a number from 0 to 1000, not \"" + value + "\"");
        options.timeScale = *scale;
        timeScaleGiven = true;
        return true;
    }

    bool Parse()
    {
        bool optionsEnd = false;
        for (at = 0; at < args.size(); ++at) {
            const std::string& arg = args[at];
            // The first "--" is dropped and makes everything after it positional, which lets an
            // image name begin with a dash: "upgrade -- -new.bin" has the image "-new.bin". A
            // second "--" is then an ordinary argument.
            if (!optionsEnd && arg == "--") {
                optionsEnd = true;
            } else if (!optionsEnd && arg.size() > 1 && arg[0] == '-') {
                if (!Option(arg))
                    return false;
            } else {
                // A lone "-" and an empty argument land here too, being shorter than two
                // characters. Upgrade therefore has to test for an empty image name itself.
                positional.push_back(arg);
            }
        }
        // Help comes before version and before any check of the command, so "upgrade --help" shows
        // the help although the image is missing. The word "help" counts only when it is the sole
        // positional argument; "help list" is an unknown command.
        if (help || (positional.size() == 1 && positional[0] == "help")) {
            options.command = CliCommand::Help;
            return true;
        }
        if (version) {
            options.command = CliCommand::Version;
            return true;
        }
        if (positional.empty())
            return Fail("a command is missing: list, upgrade or history");
        const std::string& command = positional[0];
        if (command == "list")
            return List();
        if (command == "upgrade")
            return Upgrade();
        if (command == "history")
            return History();
        return Fail("unknown command \"" + command + "\"");
    }

    // Besides --json or --ports, list accepts --port and the host folder options. The tests run in
    // order and the first that fails gives the message, so a stray argument is reported before an
    // option that does not fit.
    bool List()
    {
        options.command = CliCommand::List;
        if (positional.size() > 1)
            return Fail("list takes no argument, not \"" + positional[1] + "\"");
        if (options.drive || options.yes)
            return Fail("list takes no --drive or --yes");
        if (options.usbLocation || options.all)
            return Fail("list takes no --usb-location or --all");
        if (options.portNames && options.json)
            return Fail("list takes --ports or --json, not both");
        if (HistoryOptions())
            return Fail("list takes no --last, --device or --show");
        if (options.portNames && options.port)
            return Fail("list --ports names every port: it takes no --port");
        return Common();
    }

    // Of the general options only --json passes, and it is not tested here because it goes with
    // both forms of the command.
    bool History()
    {
        options.command = CliCommand::History;
        if (positional.size() > 1)
            return Fail("history takes no argument, not \"" + positional[1] + "\"");
        if (options.port || options.drive || options.usbLocation || options.all || options.yes || options.portNames)
            return Fail("history takes --json, --last, --device and --show only");
        if (options.host || timeScaleGiven)
            return Fail("history reads the record of this computer: it takes no --host or --time-scale");
        // --show picks one entry by its number, while --last and --device narrow a list, so they
        // cannot be combined. --last and --device may be used together.
        if (options.show && (options.last || options.device))
            return Fail("history --show N shows one upgrade: it takes no --last or --device");
        // Common is not needed here: --time-scale has already been refused above, with or without
        // --host.
        return true;
    }

    bool Upgrade()
    {
        options.command = CliCommand::Upgrade;
        if (options.portNames)
            return Fail("upgrade takes no --ports");
        if (HistoryOptions())
            return Fail("upgrade takes no --last, --device or --show");
        if (positional.size() < 2)
            return Fail("upgrade needs the image file");
        if (positional.size() > 2)
            return Fail("upgrade takes one image file, not also \"" + positional[2] + "\"");
        // positional[0] is the command's name, so the image is the second entry; the two size
        // tests above make sure there is exactly one.
        options.image = positional[1];
        if (options.image.empty())
            return Fail("the image file's name is empty");
        // Tested before the count below, so that "--all --port A --drive B" is answered with what
        // is wrong about --all.
        if (options.all && (options.port || options.drive || options.usbLocation))
            return Fail("--all upgrades every device: it takes no --port, --drive or --usb-location");
        // Counts the ways of choosing a device that were given: --port with --drive makes 2 and is
        // refused. None at all is allowed and passes on without a choice.
        if ((options.port ? 1 : 0) + (options.drive ? 1 : 0) + (options.usbLocation ? 1 : 0) > 1)
            return Fail("--port, --drive and --usb-location choose one device: give one of them");
        return Common();
    }

    // Asks whether the options were given, not what they hold; list and upgrade use it to refuse
    // them.
    bool HistoryOptions() const { return options.last || options.device || options.show; }

    // Must run after the whole command line has been read, since --time-scale may stand before its
    // --host. With hostFolders false neither option can be set, and this passes.
    bool Common()
    {
        if (timeScaleGiven && !options.host)
            return Fail("--time-scale applies to a --host folder only");
        return true;
    }
};

} // namespace

std::span<const CliOption> KnownCliOptions()
{
    // Static, so the span returned stays valid for the life of the program. The third column is
    // true for options that take a value and the last for those tied to host folders. Parser goes
    // by the names and the last column only; which options take a value is settled by the branches
    // in Parser::Option, so both places must change together.
    static constexpr CliOption kOptions[] = {
        {"--port", "", true, false},    {"--drive", "", true, false},    {"--usb-location", "", true, false},
        {"--all", "", false, false},    {"--yes", "-y", false, false},   {"--json", "", false, false},
        {"--ports", "", false, false},  {"--last", "", true, false},     {"--device", "", true, false},
        {"--show", "", true, false},    {"--host", "", true, true},      {"--time-scale", "", true, true},
        {"--help", "-h", false, false}, {"--version", "", false, false},
    };
    return kOptions;
}

ParsedArguments ParseCliArguments(const std::vector<std::string>& arguments, bool hostFolders)
{
    Parser parser(arguments, hostFolders);
    // On failure only the message is handed out, never the options filled in up to that point. On
    // success the message is empty.
    if (!parser.Parse())
        return {std::nullopt, parser.error};
    return {parser.options, {}};
}

std::string CliHelpText(bool hostFolders)
{
    std::string text = "Usage: jtkz-upgrader-cli list [--port NAME] [--json | --ports]\n"
                       "       jtkz-upgrader-cli upgrade IMAGE [--port NAME | --drive PATH | --usb-location LOC]\n"
                       "                                 [--yes] [--json]\n"
                       "       jtkz-upgrader-cli upgrade IMAGE --all [--yes] [--json]\n"
                       "       jtkz-upgrader-cli history [--last N] [--device NAME] [--json]\n"
                       "       jtkz-upgrader-cli history --show N [--json]\n"
                       "       jtkz-upgrader-cli --help | --version\n"
                       "\n"
                       "Installs new firmware into ZIR's KZ and JT devices over USB, as the window\n"
                       "program JtKzUpgrader does, with the same checks, waits and log lines.\n"
                       "\n"
                       "Commands:\n"
                       "  list             every attached device, one line each: its serial port (friendly\n"
                       "                   name and path) while its application runs, or its bootloader\n"
                       "                   drive (\"ZIRBootload\") and mount point; its firmware's version, CRC\n"
                       "                   and timestamp (asked over the port, or read from README.HTM on\n"
                       "                   the drive), and whether it is a KZ1; or that it does not answer\n"
                       "  upgrade IMAGE    upgrades one device with the image file IMAGE: the comparison of\n"
                       "                   both firmwares is shown and must be confirmed, then every line of\n"
                       "                   the window program's log is printed as it comes\n"
                       "  history          the record of upgrades that this computer's user made with\n"
                       "                   either program, oldest first: number, local time, device,\n"
                       "                   version before -> after, image and outcome (succeeded, failed,\n"
                       "                   refused, closed (window closed or Ctrl+C), no-device, or\n"
                       "                   interrupted: the program ended on the way, a crash or a\n"
                       "                   power loss). The record: upgrades.jsonl, one JSON object a\n"
                       "                   line, in $XDG_STATE_HOME/jtkz-upgrader (~/.local/state/\n"
                       "                   jtkz-upgrader) on Linux, %LOCALAPPDATA%\\JtKzUpgrader on Windows\n"
                       "\n"
                       "Options:\n"
                       "  --port NAME      upgrade the device on this serial port: its whole friendly name,\n"
                       "                   its path, or a part of one name only (e.g. COM6); with list:\n"
                       "                   ask and list only that device\n"
                       "  --drive PATH     upgrade the device in its bootloader whose drive is at PATH (or is\n"
                       "                   named so in the log)\n"
                       "  --usb-location LOC\n"
                       "                   upgrade the device that hangs at LOC on the USB tree (as\n"
                       "                   --all passes it on): only its port and, after the reset, its\n"
                       "                   bootloader drive are seen; exit status 3 when none hangs there\n"
                       "                   Without --port, --drive or --usb-location the one attached device\n"
                       "                   is upgraded; with several, the command refuses and lists them.\n"
                       "  --all            upgrade every attached device of the image's family (a KZ1\n"
                       "                   image: the KZ1s; another: the others; a device that does not\n"
                       "                   answer is tried and fails or refuses with its own lines). Each\n"
                       "                   device's comparison is printed, then one question for all\n"
                       "                   (or --yes). Each device is upgraded by a copy of this program;\n"
                       "                   devices at a USB location of their own run at the same time,\n"
                       "                   the others one after another afterwards. Every line starts\n"
                       "                   with [DEVICE] (its port's friendly name or its drive's name);\n"
                       "                   a table ends it: device, old and new version, outcome\n"
                       "                   (succeeded, failed, refused, skipped (other family),\n"
                       "                   interrupted). With --json each object carries \"device\", and\n"
                       "                   the last is {\"summary\": [{\"device\", \"oldVersion\",\n"
                       "                   \"newVersion\", \"outcome\"}, ...]}\n"
                       "  --yes, -y        proceed without asking after the comparison; without it the\n"
                       "                   question is asked on the terminal (y/N), and without a terminal\n"
                       "                   on standard input the upgrade is refused\n"
                       "  --json           JSON instead of text on standard output: list prints one array\n"
                       "                   of objects (reach \"port\" or \"drive\", name, path, answered,\n"
                       "                   version, crc, timestamp, kz1; null where unknown); upgrade prints\n"
                       "                   one object per line: {\"log\": LINE} for each log line (the\n"
                       "                   countdown's lines each whole), {\"box\": TEXT, \"caption\": CAPTION}\n"
                       "                   for a message, {\"compare\": {\"file\": ..., \"target\": ...}}, and\n"
                       "                   last {\"device\", \"oldVersion\", \"newVersion\", \"outcome\",\n"
                       "                   \"exitStatus\"}, outcome one of succeeded, failed, refused,\n"
                       "                   no-device, interrupted; the question goes to standard error;\n"
                       "                   history prints the recorded upgrades as stored, one a line\n"
                       "  --ports          list: only the friendly names of the attached devices' serial\n"
                       "                   ports, one a line, without asking them (for the shell's\n"
                       "                   completion); exit status 3 and nothing printed when none is\n";
    if (hostFolders)
        text += "  --host DIR       use the simulated devices that zirsim plays in the host folder\n"
                "                   DIR instead of the PC's ports and drives\n"
                "  --time-scale F   with --host: multiply every wait by F, 0 <= F <= 1000 (the\n"
                "                   wait for a device's answer lasts 1 s at least)\n";
    text += "  --last N         history: only the last N upgrades\n"
            "  --device NAME    history: only the upgrades of devices whose port or drive name,\n"
            "                   path or USB location holds NAME\n"
            "  --show N         history: upgrade N whole, with every log line and message and\n"
            "                   its time from the start; with --json as stored\n"
            "  --help, -h       this text\n"
            "  --version        the program's name and version\n"
            "\n"
            "On a terminal the long waits count down on a line of their own, and the\n"
            "countdown of a power cycle rewrites its line; in a pipe every line comes whole.\n"
            "Ctrl+C stops an upgrade as closing the window does: a copy under way is\n"
            "finished, then the program says in what state it leaves the device.\n"
            "\n"
            "Exit status:\n"
            "  0   the upgrade succeeded (\"Upgrade successful.\"); list: devices listed\n"
            "  1   the upgrade failed, the device did not answer, or it was interrupted\n"
            "  2   refused, nothing changed: an image file that cannot be read (said before\n"
            "      any device is asked), an image of the wrong family or a bad image,\n"
            "      No at the question or nobody to ask, several devices and no choice, or\n"
            "      a --port or --drive that matches no device or several\n"
            "  3   no device attached\n"
            "  64  bad usage\n"
            "With --all: 0 every upgrade verified, 1 at least one failed or was\n"
            "interrupted, 2 none failed but one was refused or the question was answered\n"
            "No, 3 no device of the image's family attached.\n"
            "history: 0 shown (also when nothing is recorded yet), 1 the record cannot be\n"
            "read, 2 --show names no recorded upgrade.\n";
    return text;
}
