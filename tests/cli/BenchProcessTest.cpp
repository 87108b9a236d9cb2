// jtkz-upgrader-cli upgrade --all as a process against a bench of devices
// that zirsim plays in a host folder, both sped up.
#include "cli/ConsoleModalUi.h"
#include "sim/FirmwareReport.h"

#include "CliBenchFixture.h"

#include <csignal>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

using namespace cli_bench;
using Lines = std::vector<std::string>;

std::string Port(char letter)
{
    return "ZIR Virtual Port (COM" + std::to_string(5 + letter - 'E') + ")";
}

// Standard output sorted by device: the lines that start with "[NAME] ",
// without it; those of no device under "".
std::map<std::string, Lines> ByDevice(const std::string& out)
{
    std::map<std::string, Lines> devices;
    for (const std::string& line : SplitLines(out)) {
        const std::size_t end = line.find("] ");
        if (line.starts_with("[") && end != std::string::npos)
            devices[line.substr(1, end - 1)].push_back(line.substr(end + 2));
        else
            devices[""].push_back(line);
    }
    return devices;
}

// The single upgrade's lines for a device that answers, with its drive.
Lines SerialRun(char drive)
{
    Lines lines = SplitLines(
        ComparisonText({"2.1.0.7", "0x1A2B", "Jan 15 2024 10:20:30"}, {"1.0.5.2", "0x1A2B", "Jan 15 2024 10:20:30"}));
    for (const std::string& l :
         {std::string("Resetting target."), "ZIRBootload found at " + std::string(1, drive) + ":\\",
          std::string("Erasing old firmware"), std::string("Upgrading with KZ_2_1_0_7.BIN."),
          std::string("Upgrade successful."), std::string()})
        lines.push_back(l);
    return lines;
}

// A device whose answer after its restart comes later than the program
// waits (a machine busy with a sanitizer suite) is led through the power
// cycle's steps and then found running the image: the same upgrade, by its
// recovery. Either is a device's own lines.
bool SameUpgrade(const Lines& shown, char drive)
{
    const Lines serial = SerialRun(drive);
    if (shown == serial)
        return true;
    Lines recovered = serial;
    const auto success = std::find(recovered.begin(), recovered.end(), "Upgrade successful.");
    recovered.insert(success, {"Please remove power from the device.", "Thank you... Please wait (4)",
                               "Thank you... Please wait (3)", "Thank you... Please wait (2)",
                               "Thank you... Please wait (1)", "Please connect power to the device again."});
    return shown == recovered;
}

std::string Joined(const Lines& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

class Bench : public CliBench {
protected:
    // The user at the bench plays the power cycle of the device on drive
    // `letter` when its upgrade asks for one.
    std::function<void(QProcess&, const std::string&)> PowerCycle(char letter)
    {
        const std::string tag = "[" + Port(letter) + "] ";
        const fs::path off = host / ("power-off-" + std::string(1, letter));
        return [tag, off](QProcess&, const std::string& out) {
            const bool asked = Contains(out, tag + "Please remove power from the device.\n");
            const bool back = Contains(out, tag + "Please connect power to the device again.\n");
            if (asked && !back && !fs::exists(off))
                std::ofstream(off).put('\n');
            else if (back && fs::exists(off))
                fs::remove(off);
        };
    }
};

// Four devices at places of their own, upgraded at the same time: each
// device's lines are those of its single upgrade.
TEST_F(Bench, EveryDeviceOfTheFamilyWithItsOwnLines)
{
    Play({"--and", "--fault", "silent", "--and", "--family", "kz1", "--version", "1.2.0.0", "--and", "--fault",
          "no-restart"},
         4, 0);
    const CliRun run = Cli({"upgrade", image.string(), "--all", "--yes"}, PowerCycle('H'));
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    std::map<std::string, Lines> devices = ByDevice(run.out);

    EXPECT_TRUE(SameUpgrade(devices[Port('E')], 'E')) << Joined(devices[Port('E')]);
    EXPECT_EQ(devices[Port('F')], Lines{"JtKzUpgrader Error: Unable to obtain version information from the target."});
    EXPECT_EQ(devices.count(Port('G')), 0u) << "the KZ1 is never upgraded with a KZ image";
    EXPECT_TRUE(Contains(run.err, "[" + Port('G') + "] skipped")) << run.err;

    // Power cycled: the same lines up to the erasure, and the same end.
    const Lines& cycled = devices[Port('H')];
    const Lines serial = SerialRun('H');
    ASSERT_GT(cycled.size(), serial.size()) << run.out;
    EXPECT_EQ(Lines(cycled.begin(), cycled.begin() + 10), Lines(serial.begin(), serial.begin() + 10));
    EXPECT_EQ(Lines(cycled.end() - 2, cycled.end()), Lines(serial.end() - 2, serial.end())) << run.out << Played();
    EXPECT_NE(std::find(cycled.begin(), cycled.end(), "Please remove power from the device."), cycled.end());

    EXPECT_EQ(devices[""], (Lines{"", "DEVICE                   OLD VERSION  NEW VERSION  OUTCOME",
                                  "ZIR Virtual Port (COM5)  1.0.5.2      2.1.0.7      succeeded",
                                  "ZIR Virtual Port (COM6)  -            2.1.0.7      failed",
                                  "ZIR Virtual Port (COM7)  1.2.0.0      -            skipped (other family)",
                                  "ZIR Virtual Port (COM8)  1.0.5.2      2.1.0.7      succeeded"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Contains(Played(), "[H] started application 2.1.0.7"); }, 10000));
    EXPECT_FALSE(Contains(Played(), "[G] reset")) << Played();
}

// Without a place on the USB tree nothing tells one device's drive from
// another's: such devices follow the one at a place of its own, and the
// second of them is reset only once the first is done.
TEST_F(Bench, DevicesWithoutALocationOneAfterAnother)
{
    Play({"--usb-location", "none", "--and", "--usb-location", "none", "--and"}, 3, 0);
    const CliRun run = Cli({"upgrade", image.string(), "--all", "--yes"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    std::map<std::string, Lines> devices = ByDevice(run.out);
    for (char d : {'E', 'F', 'G'})
        EXPECT_TRUE(SameUpgrade(devices[Port(d)], d)) << d << "\n" << Joined(devices[Port(d)]);
    const Lines lines = SplitLines(run.out);
    const auto at = [&](char d, const std::string& line) {
        const auto it = std::find(lines.begin(), lines.end(), "[" + Port(d) + "] " + line);
        EXPECT_NE(it, lines.end()) << d << " " << line;
        return it - lines.begin();
    };
    EXPECT_LT(at('G', "Upgrade successful."), at('E', "Resetting target.")) << run.out;
    EXPECT_LT(at('E', "Upgrade successful."), at('F', "Resetting target.")) << run.out;
    const std::string events = Played();
    ASSERT_TRUE(Contains(events, "[F] reset")) << events;
    EXPECT_LT(events.find("[G] started application 2.1.0.7"), events.find("[E] reset")) << events;
    EXPECT_LT(events.find("[E] started application 2.1.0.7"), events.find("[F] reset")) << events;
}

// Hosts that tell less than a place of each device's own: two devices at
// one location (the hub the host names for both) cannot tell their drives
// apart and go one after another; a lone device whose drive has no location
// has only its own drive to find after its reset.
struct TellingLessCase {
    const char* name;
    std::vector<std::string> devices;
    std::string order; // the drives, in the order their devices are upgraded
};

TEST_F(Bench, HostsThatTellLessStillUpgradeEveryDevice)
{
    // A lone device's program searches its drive once only, 8 s after the
    // reset at the program's scale: 0.8 s at the fixture's, which a
    // sanitizer-built zirsim among suites running side by side has missed.
    cliScale = "0.25";
    const TellingLessCase cases[] = {
        {"two devices at one location", {"--usb-location", "usb1/1-9", "--and", "--usb-location", "usb1/1-9"}, "EF"},
        {"a lone device whose drive has no location", {"--drive-usb-location", "none"}, "E"},
    };
    int n = 0;
    for (const TellingLessCase& c : cases) {
        SCOPED_TRACE(c.name);
        host = dir / ("host" + std::to_string(++n));
        fs::create_directories(host);
        Play(c.devices, static_cast<int>(c.order.size()), 0);
        const CliRun run = Cli({"upgrade", image.string(), "--all", "--yes"});
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        std::map<std::string, Lines> devices = ByDevice(run.out);
        for (char d : c.order)
            EXPECT_TRUE(SameUpgrade(devices[Port(d)], d)) << d << "\n" << Joined(devices[Port(d)]);
        // zirsim names the device only when it plays more than one.
        const std::string tag = c.order.size() == 1 ? "" : "[" + std::string(1, c.order.back()) + "] ";
        ASSERT_TRUE(QTest::qWaitFor([&] { return Contains(Played(), tag + "started application 2.1.0.7"); }, 10000))
            << Played();
        for (std::size_t i = 1; i < c.order.size(); ++i) {
            const std::string before = "[" + std::string(1, c.order[i - 1]) + "] started application 2.1.0.7";
            const std::string after = "[" + std::string(1, c.order[i]) + "] reset";
            ASSERT_TRUE(Contains(played, after)) << played;
            EXPECT_LT(played.find(before), played.find(after)) << played;
        }
        TearDown();
        played.clear();
    }
}

// A host that places ports on the USB tree but not drives: the copies run
// at the same time each reset their device and find no drive at its place.
// Each drive that appeared is then upgraded alone and counts for the device
// whose port comes back; a drive the survey already sees without a place
// makes the devices go one after another from the start. Either way each
// device that ends up upgraded has the image on its own drive, and the table
// names the device each outcome belongs to.
struct UnplacedDrivesCase {
    const char* name;
    std::vector<std::string> devices;
    int ports;
    int drives;
    std::string note;                  // on standard error
    std::vector<std::string> outcomes; // the table's, in its order
    std::string upgraded;              // the drive letters of the devices started with the image
};

TEST_F(Bench, DrivesWithoutALocationStillEachGetTheImage)
{
    const std::vector<std::string> unplaced = {"--drive-usb-location", "none"};
    // Devices with the options of each, their drives without a location.
    const auto bench = [&](const std::vector<std::vector<std::string>>& each) {
        std::vector<std::string> args;
        for (const std::vector<std::string>& device : each) {
            if (!args.empty())
                args.emplace_back("--and");
            args.insert(args.end(), device.begin(), device.end());
            args.insert(args.end(), unplaced.begin(), unplaced.end());
        }
        return args;
    };
    const UnplacedDrivesCase cases[] = {
        {"two devices",
         bench({{}, {}}),
         2,
         0,
         "This host cannot tell where 2 devices' drives hang on the USB tree",
         {"succeeded", "succeeded"},
         "EF"},
        {"three devices",
         bench({{}, {}, {}}),
         3,
         0,
         "This host cannot tell where 3 devices' drives hang on the USB tree",
         {"succeeded", "succeeded", "succeeded"},
         "EFG"},
        // The drives come in another order than the ports, and the middle
        // device's drive refuses the image: only the port that comes back
        // tells whose drive each was.
        {"three devices, one failing on its drive",
         bench({{"--drive", "G"}, {"--drive", "F", "--fault", "write-protected"}, {"--drive", "E"}}),
         3,
         0,
         "[F:\\] belongs to no device of the bench that can be told",
         {"succeeded", "failed", "succeeded"},
         "EG"},
        {"one device of two",
         {"--drive-usb-location", "none", "--and"},
         2,
         0,
         "[ZIR Virtual Port (COM5)] this host cannot tell where its drive hangs on the USB tree: upgraded by E:\\, "
         "the only drive that appeared after its reset",
         {"succeeded", "succeeded"},
         "EF"},
        {"a drive without a location in the survey",
         bench({{"--start", "bootloader"}, {}, {}}),
         2,
         1,
         "This host cannot tell where a bootloader drive hangs on the USB tree: the devices are upgraded one after "
         "another.",
         {"succeeded", "succeeded", "succeeded"},
         "EFG"},
    };
    const std::string own = DescribeFirmwareFile(image);
    int n = 0;
    for (const UnplacedDrivesCase& c : cases) {
        SCOPED_TRACE(c.name);
        host = dir / ("host" + std::to_string(++n));
        fs::create_directories(host);
        Play(c.devices, c.ports, c.drives);
        const CliRun run = Cli({"upgrade", image.string(), "--all", "--yes"});
        const bool all = std::count(c.outcomes.begin(), c.outcomes.end(), "succeeded") ==
                         static_cast<std::ptrdiff_t>(c.outcomes.size());
        EXPECT_EQ(run.status, all ? 0 : 1) << run.out << run.err;
        EXPECT_TRUE(Contains(run.err, c.note)) << run.err;
        const Lines table = ByDevice(run.out)[""];
        ASSERT_EQ(table.size(), c.outcomes.size() + 2) << run.out;
        for (std::size_t i = 0; i < c.outcomes.size(); ++i)
            EXPECT_TRUE(table[i + 2].ends_with("  " + c.outcomes[i])) << table[i + 2] << "\n" << run.err;
        for (char d : c.upgraded) {
            const std::string tag = "[" + std::string(1, d) + "] ";
            ASSERT_TRUE(QTest::qWaitFor([&] { return Contains(Played(), tag + "started application 2.1.0.7"); }, 10000))
                << Played();
            EXPECT_TRUE(Contains(played, tag + own)) << d << "\n" << played;
        }
        // Each device was told to start once at most: no drive was written
        // twice, and a failed one never.
        std::size_t told = 0;
        for (std::size_t at = 0; (at = played.find("FIRMWARE.BIN held", at)) != std::string::npos; ++at)
            ++told;
        EXPECT_EQ(told, c.upgraded.size()) << played;
        TearDown();
        played.clear();
    }
}

TEST_F(Bench, JsonLinesCarryTheDeviceAndEndWithTheSummary)
{
    Play({"--and", "--start", "bootloader"}, 1, 1);
    const CliRun run = Cli({"upgrade", image.string(), "--all", "--yes", "--json"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    const Lines lines = SplitLines(run.out);
    ASSERT_GE(lines.size(), 4u) << run.out;
    QProcess python;
    python.start("python3", {"-c", "import json,sys\nfor l in sys.stdin: json.loads(l)"});
    ASSERT_TRUE(python.waitForStarted());
    python.write(run.out.data(), static_cast<qint64>(run.out.size()));
    python.closeWriteChannel();
    ASSERT_TRUE(python.waitForFinished(30000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString() << run.out;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i)
        EXPECT_TRUE(lines[i].starts_with(R"j({"device": ")j")) << lines[i];
    EXPECT_EQ(lines[0].substr(0, lines[0].find(", \"compare\"")), R"j({"device": "ZIR Virtual Port (COM5)")j");
    for (const char* part : {R"j({"device": "ZIR Virtual Port (COM5)", "log": "Upgrade successful."})j",
                             R"j({"device": "F:\\", "log": "Upgrade successful."})j"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), part), lines.end()) << part << "\nin:\n" << run.out;
    EXPECT_EQ(
        lines.back(),
        R"j({"summary": [{"device": "ZIR Virtual Port (COM5)", "oldVersion": "1.0.5.2", "newVersion": "2.1.0.7", )j"
        R"j("outcome": "succeeded"}, {"device": "F:\\", "oldVersion": "0.0.1.0.5.2", "newVersion": "2.1.0.7", )j"
        R"j("outcome": "succeeded"}]})j");
}

struct RefusalCase {
    const char* name;
    std::vector<std::string> devices;
    int ports;
    std::vector<std::string> options;
    int status;
    std::string err; // part of standard error
    Lines summary;   // the table's rows after its header
};

TEST_F(Bench, NothingIsChangedWhenNoneIsToBeOrNobodyConfirms)
{
    // Nothing is upgraded, so the survey may wait as a slow machine needs:
    // 2 s for each device's answer instead of the sped-up run's 1 s, which
    // a device played on a busy machine can miss.
    cliScale = "20";
    const RefusalCase cases[] = {
        {"no device of the family",
         {"--family", "kz1"},
         1,
         {"--yes"},
         3,
         "No attached device is of the image's family.",
         {"ZIR Virtual Port (COM5)  1.0.5.2      -            skipped (other family)"}},
        {"no device at all", {}, 0, {"--yes"}, 3, "No ZIR device attached", {}},
        // Standard input is a pipe: nobody can be asked.
        {"nobody to confirm",
         {"--and"},
         2,
         {},
         2,
         "Not confirmed",
         {"ZIR Virtual Port (COM5)  1.0.5.2      2.1.0.7      refused",
          "ZIR Virtual Port (COM6)  1.0.5.2      2.1.0.7      refused"}},
    };
    int n = 0;
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        host = dir / ("host" + std::to_string(++n));
        fs::create_directories(host);
        if (c.ports > 0)
            Play(c.devices, c.ports, 0);
        std::vector<std::string> args = {"upgrade", image.string(), "--all"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const CliRun run = Cli(args);
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        EXPECT_TRUE(Contains(run.err, c.err)) << run.err;
        const Lines rows = ByDevice(run.out)[""];
        ASSERT_GE(rows.size(), 2u) << run.out;
        EXPECT_EQ(Lines(rows.begin() + 2, rows.end()), c.summary) << run.out;
        EXPECT_FALSE(Contains(Played(), "reset")) << Played();
        TearDown();
        played.clear();
    }
}

TEST_F(Bench, ImageWithoutTheSignatureIsRefusedBeforeAnyDeviceIsAsked)
{
    Play({"--and"}, 2, 0);
    ImageSpec unsigned_;
    unsigned_.validMagic = false;
    const fs::path bad = dir / "UNSIGNED.BIN";
    ASSERT_TRUE(WriteImage(bad, unsigned_));
    const CliRun text = Cli({"upgrade", bad.string(), "--all", "--yes"});
    EXPECT_EQ(text.status, 2);
    EXPECT_EQ(text.out, "JtKzUpgrader Error: Invalid file signature. Please select another file.\n\n"
                        "DEVICE  OLD VERSION  NEW VERSION  OUTCOME\n");
    const CliRun json = Cli({"upgrade", bad.string(), "--all", "--yes", "--json"});
    EXPECT_EQ(json.status, 2);
    EXPECT_EQ(json.out, "{\"box\": \"Invalid file signature. Please select another file.\", "
                        "\"caption\": \"JtKzUpgrader Error\"}\n{\"summary\": []}\n");
    EXPECT_FALSE(Contains(Played(), "received")) << Played();
}

// A signal to the program stops every device's upgrade as closing the
// window does, and the program ends only after each of them.
TEST_F(Bench, InterruptIsPassedOnToEveryDevice)
{
    Play({"--fault", "no-restart", "--and", "--fault", "no-restart"}, 2, 0);
    bool sent = false;
    const CliRun run = Cli({"upgrade", image.string(), "--all", "--yes"}, [&](QProcess& cli, const std::string& out) {
        if (!sent && Contains(out, "[" + Port('E') + "] Please remove power from the device.\n") &&
            Contains(out, "[" + Port('F') + "] Please remove power from the device.\n")) {
            sent = true;
            ::kill(static_cast<pid_t>(cli.processId()), SIGTERM);
        }
    });
    EXPECT_TRUE(sent) << run.out;
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    for (char d : {'E', 'F'})
        EXPECT_TRUE(Contains(run.err, "[" + Port(d) + "] Interrupted: stopping the upgrade at its next step"))
            << run.err;
    const Lines rows = ByDevice(run.out)[""];
    ASSERT_EQ(rows.size(), 4u) << run.out;
    EXPECT_TRUE(rows[2].ends_with("interrupted")) << rows[2];
    EXPECT_TRUE(rows[3].ends_with("interrupted")) << rows[3];
}

struct LocatedCase {
    const char* name;
    std::string location;
    int status;
    std::string played;   // what zirsim shows once the command has ended
    std::string unplayed; // what it never shows
};

TEST_F(Bench, UsbLocationChoosesTheDeviceThatHangsThere)
{
    Play({"--and", "--usb-location", "usb2/2-1"}, 2, 0);
    const LocatedCase cases[] = {
        {"the second device", "usb2/2-1", 0, "[F] started application 2.1.0.7", "[E] reset"},
        {"nothing hangs there", "usb1/1-9", 3, "", "[E] reset"},
    };
    for (const LocatedCase& c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun run = Cli({"upgrade", image.string(), "--usb-location", c.location, "--yes"});
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        if (c.status == 0) {
            EXPECT_TRUE(SameUpgrade(SplitLines(run.out), 'F')) << run.out;
        }
        if (!c.played.empty()) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return Contains(Played(), c.played); }, 10000)) << Played();
        }
        EXPECT_FALSE(Contains(Played(), c.unplayed)) << Played();
    }
}

} // namespace
