// jtkz-upgrader-cli as a process against the devices zirsim plays in a host
// folder, both sped up, as a user on a bench would run them.
#include "cli/ConsoleModalUi.h"
#include "res/AppVersion.h"

#include "CliBenchFixture.h"

#include <csignal>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

using namespace cli_bench;

// Every line parses as JSON: python3's parser reads each as a document.
::testing::AssertionResult JsonLines(const std::string& text, bool wholeDocument)
{
    // json.load takes the whole text as one document, the single array that `list --json` prints,
    // while the loop parses line by line, as `upgrade --json` prints one object per line. An empty
    // text passes the loop, which then has nothing to parse, so a caller of that form has to check
    // the number of lines too.
    QProcess python;
    python.start("python3", {"-c", wholeDocument ? "import json,sys; json.load(sys.stdin)"
                                                 : "import json,sys\nfor l in sys.stdin: json.loads(l)"});
    if (!python.waitForStarted())
        return ::testing::AssertionFailure() << "python3 did not start";
    // Both forms read standard input to its end, so the write channel has to be closed before the
    // wait: python3 would otherwise sit waiting for more until the 30 seconds ran out. Text that
    // does not parse raises an exception, which ends python3 with a status other than 0 and a
    // traceback that goes into the failure message.
    python.write(text.data(), static_cast<qint64>(text.size()));
    python.closeWriteChannel();
    python.waitForFinished(30000);
    if (python.exitCode() != 0)
        return ::testing::AssertionFailure() << python.readAllStandardError().toStdString() << "in:\n" << text;
    return ::testing::AssertionSuccess();
}

using Lines = std::vector<std::string>;

Lines Comparison(const std::string& target)
{
    return SplitLines(ComparisonText({"2.1.0.7", "0x1A2B", "Jan 15 2024 10:20:30"},
                                     {target, "0x1A2B", target.size() > 7 ? "Unknown" : "Jan 15 2024 10:20:30"}));
}

Lines Join(std::initializer_list<Lines> parts)
{
    Lines all;
    for (const Lines& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The window program's lines for a whole upgrade (tests/e2e), here on
// standard output with the comparison and the box between them.
const Lines kSerialRun = Join({Comparison("1.0.5.2"),
                               {"Resetting target.", "ZIRBootload found at E:\\", "Erasing old firmware",
                                "Upgrading with KZ_2_1_0_7.BIN.", "Upgrade successful.", ""}});
// On the drive path the comparison comes only after the drive is found, since the old version is
// read from there, and on the serial path it comes first. The "" that closes both runs is a line
// the program really prints, seen in the JSON form as {"log": ""}.
const Lines kDriveRun = Join({{"No operational Kz/Jt devices found.", "Searching for ZIRBootload drive(s).",
                               "ZIRBootload found at E:\\", "JtKzUpgrader: Upgrading device mapped to drive E"},
                              Comparison("0.0.1.0.5.2"),
                              {"Upgrading device mapped to drive E:\\", "Erasing old firmware",
                               "Upgrading with KZ_2_1_0_7.BIN.", "Upgrade successful.", ""}});

TEST_F(CliBench, ListShowsEveryKindOfDevice)
{
    // Each --and starts the options of another device, so these are four: a plain one, a silent
    // one, one in its bootloader and a KZ1. Port numbers and drive letters both follow a device's
    // place in that list: the third would be COM7 but shows up as drive G, and the fourth is still
    // COM8.
    Play({"--and", "--fault", "silent", "--and", "--start", "bootloader", "--and", "--family", "kz1", "--version",
          "1.2.0.0"},
         3, 1);
    const CliRun text = Cli({"list"});
    EXPECT_EQ(text.status, 0) << text.err;
    const Lines lines = SplitLines(text.out);
    // Fatal, because the loop below uses the line's index to read expected, which has four
    // entries.
    ASSERT_EQ(lines.size(), 4u) << text.out;
    const std::pair<std::string, std::string> expected[] = {
        {"serial port ZIR Virtual Port (COM5) (",
         "): version 1.0.5.2, CRC 0x1A2B, timestamp Jan 15 2024 10:20:30, not a KZ1"},
        {"serial port ZIR Virtual Port (COM6) (", "): does not answer"},
        {"serial port ZIR Virtual Port (COM8) (",
         "): version 1.2.0.0, CRC 0x1A2B, timestamp Jan 15 2024 10:20:30, KZ1"},
        {"bootloader drive G:\\ (" + (host / "drives" / "G").string(),
         "): version 0.0.1.0.5.2, CRC 0x1A2B, timestamp Unknown, not a KZ1"},
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_TRUE(lines[i].starts_with(expected[i].first)) << lines[i];
        EXPECT_TRUE(lines[i].ends_with(expected[i].second)) << lines[i];
    }

    const CliRun json = Cli({"list", "--json"});
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_TRUE(JsonLines(json.out, true));
    // The silent device keeps the same keys as the others, with null for what it did not tell, so
    // a reader of the JSON need not test whether a key is there.
    for (const char* part :
         {R"j("name": "ZIR Virtual Port (COM6)", "path": )j",
          R"j("answered": false, "version": null, "crc": null, "timestamp": null, "kz1": null})j",
          R"j("version": "1.2.0.0", "crc": "0x1A2B", "timestamp": "Jan 15 2024 10:20:30", "kz1": true})j",
          R"j({"reach": "drive", "name": "G:\\", "path": ")j"})
        EXPECT_TRUE(Contains(json.out, part)) << part << "\nin:\n" << json.out;
    EXPECT_EQ(Played().find("reset"), std::string::npos) << "listing never resets a device";
}

// The one device on a port, asked alone: as a bench's survey asks each.
TEST_F(CliBench, ListOneDeviceByItsPort)
{
    Play({"--and", "--family", "kz1", "--version", "1.2.0.0", "--and", "--start", "bootloader"}, 2, 1);
    const CliRun json = Cli({"list", "--port", "COM6", "--json"});
    EXPECT_EQ(json.status, 0) << json.err;
    const Lines lines = SplitLines(json.out);
    // The array's brackets take the first and the last line and the one device the line between,
    // indented by two spaces and with no comma after it.
    ASSERT_EQ(lines.size(), 3u) << json.out;
    EXPECT_TRUE(lines[1].starts_with(R"j(  {"reach": "port", "name": "ZIR Virtual Port (COM6)", "path": ")j"))
        << lines[1];
    EXPECT_TRUE(lines[1].ends_with(
        R"j("answered": true, "version": "1.2.0.0", "crc": "0x1A2B", "timestamp": "Jan 15 2024 10:20:30", "kz1": true})j"))
        << lines[1];
    // zirsim is a process of its own and its text may arrive after the command has ended. Waiting
    // for the request to F, the letter of the device on COM6, gives the check that E received
    // nothing some evidence to stand on: an output not yet read would pass it too.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Contains(Played(), "[F] received info request"); }, 10000)) << Played();
    EXPECT_FALSE(Contains(Played(), "[E] received")) << "only COM6 is asked\n" << Played();

    for (const char* port : {"COM9", "E:\\"}) {
        SCOPED_TRACE(port);
        const CliRun none = Cli({"list", "--port", port});
        EXPECT_EQ(none.status, 3);
        EXPECT_EQ(none.out, "");
        EXPECT_EQ(none.err, std::string("--port ") + port + " matches no ZIR serial port.\n");
    }
}

TEST_F(CliBench, ListWithoutDevices)
{
    // Status 3 tells a script that nothing is attached in either form. The JSON is then an empty
    // array and not the sentence, so it can be parsed whatever was found.
    const CliRun text = Cli({"list"});
    EXPECT_EQ(text.status, 3);
    EXPECT_TRUE(Contains(text.out, "No ZIR device attached")) << text.out;
    const CliRun json = Cli({"list", "--json"});
    EXPECT_EQ(json.status, 3);
    EXPECT_EQ(json.out, "[]\n");
}

// One run of the upgrade command and what it must leave behind. The cases fill the fields by
// position, so a new field belongs at the end, or every case has to be changed with it.
struct UpgradeCase {
    const char* name;
    // The first device needs no option to exist: {"--and", "--start", "bootloader"} is a plain
    // device followed by one in its bootloader, which makes one port and one drive.
    std::vector<std::string> devices; // zirsim's device options
    int ports;
    int drives;
    std::vector<std::string> options; // of the upgrade command, beside the image
    int status;
    Lines out;            // standard output, exactly; empty: not checked
    std::string err;      // part of standard error
    std::string played;   // what zirsim shows once the command has ended
    std::string unplayed; // what zirsim never shows
};

// GoogleTest finds this by the parameter's type and prints the case's name in its messages, where
// it would otherwise dump the struct's bytes. It has to stay in the namespace of UpgradeCase to be
// found.
void PrintTo(const UpgradeCase& c, std::ostream* os)
{
    *os << c.name;
}

class CliUpgrade : public CliBench, public ::testing::WithParamInterface<UpgradeCase> {};

TEST_P(CliUpgrade, EndsWithItsStatusAndTheWindowsLines)
{
    const UpgradeCase& c = GetParam();
    // With no port and no drive zirsim is not started at all, which is the empty bench of the
    // NoDevice case.
    if (c.ports + c.drives > 0)
        Play(c.devices, c.ports, c.drives);
    std::vector<std::string> args = {"upgrade", image.string()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const CliRun run = Cli(args);
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    if (!c.out.empty()) {
        EXPECT_EQ(SplitLines(run.out), c.out) << run.out;
    }
    EXPECT_TRUE(Contains(run.err, c.err)) << run.err;
    // The command may end before the device has started its new image or before zirsim's text has
    // been read, so the expected text gets up to 10 seconds to appear.
    if (!c.played.empty()) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return Contains(Played(), c.played); }, 10000)) << Played();
    }
    if (!c.unplayed.empty()) {
        EXPECT_FALSE(Contains(Played(), c.unplayed)) << Played();
    }
}

// Shared by two tests with opposite claims: a copy that keeps failing ends with this line, an
// interrupted upgrade must not print it.
const char* const kFailureLine = "Upgrade failed. Please reset the device and try again.";

// The statuses are 0 for an upgrade done, 1 for one that failed on the device, 2 for a refusal
// because of the image, the choice of device or the missing confirmation, and 3 for nothing
// attached. The unplayed text says how far a refused run may go: "received" forbids even asking a
// device for its version, "reset" allows the question but not the step that takes the device out
// of its application. WrongFamily and NotConfirmed need the device's answer first, so they use
// "reset". In WrongFamily the message names the device's family, not the image's.
INSTANTIATE_TEST_SUITE_P(
    Runs, CliUpgrade,
    ::testing::Values(
        UpgradeCase{"SerialPath", {}, 1, 0, {"--yes"}, 0, kSerialRun, "", "started application 2.1.0.7", ""},
        UpgradeCase{"DrivePath",
                    {"--start", "bootloader"},
                    0,
                    1,
                    {"--yes"},
                    0,
                    kDriveRun,
                    "",
                    "started application 2.1.0.7",
                    ""},
        UpgradeCase{"WrongFamily",
                    {"--family", "kz1"},
                    1,
                    0,
                    {"--yes"},
                    2,
                    {"Error: Selected file does not appear to be a valid KZ1 firmware file.",
                     "          Please read help information."},
                    "",
                    "",
                    "reset"},
        // Standard input is a pipe here: nobody can be asked.
        UpgradeCase{"NotConfirmed", {}, 1, 0, {}, 2, Comparison("1.0.5.2"), "Not confirmed", "", "reset"},
        UpgradeCase{"NoDevice", {}, 0, 0, {"--yes"}, 3, {}, "No ZIR device attached", "", ""},
        UpgradeCase{"SeveralWithoutAChoice",
                    {"--and", "--start", "bootloader"},
                    1,
                    1,
                    {"--yes"},
                    2,
                    {},
                    "Several devices are attached; choose one with --port or --drive:\n"
                    "  serial port ZIR Virtual Port (COM5) (",
                    "",
                    "received"},
        UpgradeCase{"PortOfTheSecondDevice",
                    {"--and", "--version", "1.0.6.0"},
                    2,
                    0,
                    {"--port", "COM6", "--yes"},
                    0,
                    {},
                    "",
                    "[F] started application 2.1.0.7",
                    "[E] reset"},
        // The other device's bootloader drive is never taken for the chosen one's.
        UpgradeCase{"DriveOfTheSecondDevice",
                    {"--start", "bootloader", "--and", "--start", "bootloader"},
                    0,
                    2,
                    {"--drive", "F:\\", "--yes"},
                    0,
                    {},
                    "",
                    "[F] started application 2.1.0.7",
                    "[E] started"},
        UpgradeCase{"PortMatchingNothing",
                    {},
                    1,
                    0,
                    {"--port", "COM9", "--yes"},
                    2,
                    {},
                    "--port COM9 matches no ZIR serial port; attached are:",
                    "",
                    "received"},
        UpgradeCase{"SilentDevice",
                    {"--fault", "silent"},
                    1,
                    0,
                    {"--yes"},
                    1,
                    {"JtKzUpgrader Error: Unable to obtain version information from the target."},
                    "",
                    "",
                    "reset"}),
    [](const ::testing::TestParamInfo<UpgradeCase>& info) { return std::string(info.param.name); });

TEST_F(CliBench, ImageWithoutTheSignatureIsRefusedBeforeTheDeviceIsAsked)
{
    // A device that could be upgraded is attached, so the status 2 can only come from the image;
    // an empty bench would give a 3.
    Play({}, 1, 0);
    ImageSpec unsigned_;
    // The signature is the one field changed from the recipe's defaults, which keeps any other
    // check from being the reason of the refusal.
    unsigned_.validMagic = false;
    const fs::path bad = dir / "UNSIGNED.BIN";
    ASSERT_TRUE(WriteImage(bad, unsigned_));
    const CliRun run = Cli({"upgrade", bad.string(), "--yes"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "JtKzUpgrader Error: Invalid file signature. Please select another file.\n");
    EXPECT_FALSE(Contains(Played(), "received")) << Played();
}

// The user at the device removes and connects its power when asked to.
// zirsim's device refuses the copy only when its thread sees the old image
// go before the program creates the new one, which a busy machine may
// reverse (the copy then simply succeeds): the run is played again, on a
// new device, until the program saw its copy refused.
TEST_F(CliBench, CopyThatFailsEndsWithTheFailureLine)
{
    // The fourth run without a refusal reaches ASSERT_LT with 4 < 4 and fails the test there.
    // Whatever gets past the loop therefore holds a run whose copy was refused at least once, and
    // the checks below may rely on it.
    constexpr int kTries = 4;
    CliRun run;
    for (int attempt = 1; attempt <= kTries; ++attempt) {
        // A QProcess cannot be started again while its program runs, so the zirsim of the last
        // attempt has to be gone before Play. On the first attempt there is none to stop.
        if (zirsim.state() != QProcess::NotRunning) {
            zirsim.terminate();
            ASSERT_TRUE(zirsim.waitForFinished(10000));
        }
        // The new attempt starts from an empty text and a folder of its own, so neither old output
        // nor a drive or a power-off file left by the last run can be taken for the new device's.
        played.clear();
        host = dir / ("host" + std::to_string(attempt));
        fs::create_directories(host);
        Play({"--start", "bootloader", "--fault", "copy-fails-always"}, 0, 1);
        // This function plays the user while the command runs: a file named power-off in the host
        // folder takes the device's power away, and removing the file gives it back. The checks
        // for the file keep a call from repeating a step already done.
        run = Cli({"upgrade", image.string(), "--yes"}, [&](QProcess&, const std::string& out) {
            const bool asked = Contains(out, "Please remove power from the device.\n");
            const bool back = Contains(out, "Please connect power to the device again.\n");
            if (asked && !back && !fs::exists(host / "power-off"))
                std::ofstream(host / "power-off").put('\n');
            else if (back && fs::exists(host / "power-off"))
                fs::remove(host / "power-off");
        });
        if (Contains(run.out, "Upgrade failed. Retrying.\n"))
            break;
        ASSERT_LT(attempt, kTries) << "the device never refused the copy:\n" << Played();
    }
    EXPECT_EQ(run.status, 1);
    const Lines lines = SplitLines(run.out);
    // Guards the index below, which is unsigned and would wrap round with fewer than two lines.
    ASSERT_GE(lines.size(), 2u) << run.out;
    EXPECT_EQ(lines[lines.size() - 2], kFailureLine);
    EXPECT_EQ(lines.back(), "");
}

TEST_F(CliBench, JsonUpgradeIsOneObjectPerLineEndingWithTheOutcome)
{
    // One plain device, so the lines hold the same story as the SerialPath case, each wrapped in
    // an object: the comparison first, then the log, and the outcome last.
    Play({}, 1, 0);
    const CliRun run = Cli({"upgrade", image.string(), "--yes", "--json"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(JsonLines(run.out, false));
    const Lines lines = SplitLines(run.out);
    // The checks below count back from the end by up to three lines, and a shorter output would
    // make the unsigned index wrap.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0],
              R"j({"compare": {"file": {"version": "2.1.0.7", "crc": "0x1A2B", "timestamp": "Jan 15 2024 10:20:30"}, )j"
              R"j("target": {"version": "1.0.5.2", "crc": "0x1A2B", "timestamp": "Jan 15 2024 10:20:30"}}})j");
    EXPECT_EQ(lines[1], R"j({"log": "Resetting target."})j");
    EXPECT_EQ(lines[lines.size() - 3], R"j({"log": "Upgrade successful."})j");
    EXPECT_EQ(lines[lines.size() - 2], R"j({"log": ""})j");
    // The device's label holds a path that differs from run to run, so the line is checked from
    // both ends. Its exitStatus repeats the status the process ends with.
    EXPECT_TRUE(lines.back().starts_with(R"j({"device": "serial port ZIR Virtual Port (COM5) ()j")) << lines.back();
    EXPECT_TRUE(lines.back().ends_with(
        R"j(, "oldVersion": "1.0.5.2", "newVersion": "2.1.0.7", "outcome": "succeeded", "exitStatus": 0})j"))
        << lines.back();
}

TEST_F(CliBench, InterruptStopsTheWorkerAndSaysSo)
{
    // With this fault the program comes to the point of asking for the power to be removed. Nobody
    // does so here, which leaves the upgrade unfinished when the signal arrives.
    Play({"--fault", "no-restart"}, 1, 0);
    bool sent = false;
    const CliRun run = Cli({"upgrade", image.string(), "--yes"}, [&](QProcess& cli, const std::string& out) {
        // The flag limits the test to a single SIGINT, even if the function is called again with
        // the prompt still in its text.
        if (!sent && Contains(out, "Please remove power from the device.\n")) {
            sent = true;
            ::kill(static_cast<pid_t>(cli.processId()), SIGINT);
        }
    });
    // Tells a run that never came to the prompt from one that handled the signal badly.
    EXPECT_TRUE(sent) << run.out;
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Contains(run.err, "Interrupted: stopping the upgrade at its next step")) << run.err;
    EXPECT_TRUE(Contains(run.err, "run the upgrade again")) << run.err;
    // An interrupt is neither a success nor a failure of the device: both closing lines stay away
    // from standard output, and standard error says what happened and what to do next.
    EXPECT_FALSE(Contains(run.out, "Upgrade successful.")) << run.out;
    EXPECT_FALSE(Contains(run.out, kFailureLine)) << run.out;
}

// The image is opened before any device is asked or reset: a path that
// does not open is a typo or a permission, not a missing cable.
struct UnreadableImage {
    const char* name;
    std::string path; // under the test's folder
    // Compared as part of the whole of standard error, so it has to match the system's wording
    // exactly.
    std::string why;  // the system's text
};

void PrintTo(const UnreadableImage& c, std::ostream* os)
{
    *os << c.name;
}

class CliUnreadableImage : public CliBench, public ::testing::WithParamInterface<UnreadableImage> {};

TEST_P(CliUnreadableImage, IsSaidBeforeAnyDeviceIsAsked)
{
    // Every case sets up all the obstacles and then uses one. images/KZ.BIN is left out on purpose
    // for Missing, and plain is a regular file, so a path that goes on below it gives "Not a
    // directory" and not "No such file or directory".
    const UnreadableImage& c = GetParam();
    fs::create_directories(dir / "images" / "folder.BIN");
    std::ofstream(dir / "images" / "plain").put('\n');
    ImageSpec recipe;
    ASSERT_TRUE(WriteImage(dir / "images" / "locked.BIN", recipe));
    fs::permissions(dir / "images" / "locked.BIN", fs::perms::none);
    if (c.why == "Permission denied" && geteuid() == 0)
        GTEST_SKIP() << "root reads a file of any permissions";

    const std::string path = (dir / c.path).string();
    // Each way of choosing a device gets its turn, because a choice that matches nothing has an
    // error of its own, and the image's must come before it. The last form has no --yes: the
    // missing confirmation must not be reported first, and the error must not slip into the JSON
    // on standard output.
    const std::vector<std::vector<std::string>> forms = {{"--yes"},
                                                         {"--port", "COM5", "--yes"},
                                                         {"--drive", "F:\\", "--yes"},
                                                         {"--usb-location", "1-2", "--yes"},
                                                         {"--all", "--yes"},
                                                         {"--json"}};
    // The empty bench has to come first, as the devices stay once Play has started them. There an
    // upgrade with a readable image ends with 3, so the 2 shows that the image was tried before
    // the devices were looked for. Two benches and six forms make twelve runs for each path.
    for (const bool attached : {false, true}) {
        if (attached)
            Play({"--and", "--start", "bootloader"}, 1, 1);
        for (const std::vector<std::string>& form : forms) {
            SCOPED_TRACE((attached ? "attached, " : "none attached, ") + form.front());
            std::vector<std::string> args = {"upgrade", path};
            args.insert(args.end(), form.begin(), form.end());
            const CliRun run = Cli(args);
            EXPECT_EQ(run.status, 2);
            EXPECT_EQ(run.err, "jtkz-upgrader-cli: cannot read " + path + ": " + c.why + ".\n");
            EXPECT_EQ(run.out, "");
        }
    }
    // The same zirsim served all the runs with devices attached, so one look at its text covers
    // them all.
    EXPECT_FALSE(Contains(Played(), "received")) << Played();
    EXPECT_FALSE(Contains(Played(), "reset")) << Played();
}

INSTANTIATE_TEST_SUITE_P(Paths, CliUnreadableImage,
                         ::testing::Values(UnreadableImage{"Missing", "images/KZ.BIN", "No such file or directory"},
                                           UnreadableImage{"Folder", "images/folder.BIN", "Is a directory"},
                                           UnreadableImage{"UnderAFile", "images/plain/KZ.BIN", "Not a directory"},
                                           UnreadableImage{"NoPermission", "images/locked.BIN", "Permission denied"}),
                         [](const ::testing::TestParamInfo<UnreadableImage>& info) {
                             // Becomes the last part of the test's name, for which GoogleTest
                             // takes only letters, digits and underscores, and no name twice
                             // within a suite.
                             return std::string(info.param.name);
                         });

// A FIFO opens, so the program goes on to the window's checks, which read
// only a regular file: it is refused there, before any device is asked,
// and nothing waits for a writer that never comes.
TEST_F(CliBench, AFifoAsTheImageIsRefusedWithoutWaitingForAWriter)
{
    // The name is that of a proper image, so nothing but the kind of file can lead to the refusal.
    const fs::path fifo = dir / "images" / "KZ_2_1_0_7.BIN";
    fs::create_directories(fifo.parent_path());
    // The owner may read and write it, which rules out the permission error of the test above. A
    // plain open of a FIFO for reading blocks until somebody opens it for writing, and nobody does
    // here, so a program that did that would hang.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    Play({"--start", "application"}, 1, 0);
    const std::string refusal = "JtKzUpgrader Error: Cannot read the selected file. Please select another file.";
    for (const std::vector<std::string>& form : std::vector<std::vector<std::string>>{{"--yes"}, {"--all", "--yes"}}) {
        SCOPED_TRACE(form.front());
        std::vector<std::string> args = {"upgrade", fifo.string()};
        args.insert(args.end(), form.begin(), form.end());
        const CliRun run = Cli(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(Contains(run.out, refusal)) << run.out;
        // Unlike a path that does not open, this refusal is one of the window's own messages and
        // goes to standard output, leaving standard error empty.
        EXPECT_EQ(run.err, "");
    }
    EXPECT_FALSE(Contains(Played(), "received")) << Played();
    EXPECT_FALSE(Contains(Played(), "reset")) << Played();
}

TEST_F(CliBench, VersionIsTheProgramsNameAndTheProjectsVersion)
{
    QProcess version;
    version.start(JTKZ_CLI, {"--version"});
    ASSERT_TRUE(version.waitForFinished(30000));
    EXPECT_EQ(version.exitCode(), 0);
    EXPECT_EQ(version.readAllStandardOutput().toStdString(), std::string("jtkz-upgrader-cli ") + kAppVersion + "\n");
    EXPECT_EQ(version.readAllStandardError().toStdString(), "");
    // The version in the header and the one the build passes in are two separate values. This
    // fails when only one of them is raised.
    EXPECT_STREQ(kAppVersion, JTKZ_PROJECT_VERSION);
}

// What the shell's completion offers after --port: the ports' names, none
// of the devices asked; nothing at all on a bench without ports.
TEST_F(CliBench, ListPortsNamesThePortsWithoutAskingThem)
{
    // A plain `list` says that no device is attached; here only the status 3 tells, since any text
    // would be offered as a port's name.
    const CliRun none = Cli({"list", "--ports"});
    EXPECT_EQ(none.status, 3);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err, "");

    // The silent device is named like the other, as its name does not depend on an answer, and the
    // one in its bootloader is left out because it has a drive and no port.
    Play({"--and", "--fault", "silent", "--and", "--start", "bootloader"}, 2, 1);
    const CliRun run = Cli({"list", "--ports"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "ZIR Virtual Port (COM5)\nZIR Virtual Port (COM6)\n");
    EXPECT_FALSE(Contains(Played(), "received")) << Played();
}

TEST_F(CliBench, UsageErrorsEndWith64AndTheReason)
{
    // An image left out, an option that belongs to another command, and one that does not exist.
    // The third shows the order of the checks too: the arguments are judged before the path x is
    // opened, which would otherwise end with 2.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"upgrade"}, {"list", "--drive", "E"}, {"upgrade", "x", "--frobnicate"}}) {
        QProcess cli;
        cli.start(JTKZ_CLI, Args(args));
        ASSERT_TRUE(cli.waitForFinished(30000));
        EXPECT_EQ(cli.exitCode(), 64);
        EXPECT_EQ(cli.readAllStandardOutput().toStdString(), "");
        EXPECT_TRUE(cli.readAllStandardError().startsWith("jtkz-upgrader-cli: "));
    }
    QProcess missing;
    // Nothing creates this folder, and a host folder that is not there counts as a wrong argument,
    // not as a bench without devices, which would give 3.
    missing.start(JTKZ_CLI, Args({"list", "--host", (dir / "nowhere").string()}));
    ASSERT_TRUE(missing.waitForFinished(30000));
    EXPECT_EQ(missing.exitCode(), 64);
    QProcess help;
    help.start(JTKZ_CLI, {"--help"});
    ASSERT_TRUE(help.waitForFinished(30000));
    EXPECT_EQ(help.exitCode(), 0);
    EXPECT_TRUE(help.readAllStandardOutput().startsWith("Usage: jtkz-upgrader-cli list"));
}

} // namespace
