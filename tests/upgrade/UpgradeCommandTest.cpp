/*
 * Runs the Upgrade command of the real window against a simulated serial target or bootloader
 * drive and compares the journal of dialogs, log lines and waits with an expected list. A test
 * queues the answers for the port, file and comparison dialogs first, because OnUpgrade asks for
 * them while it runs, and then reads the journal with Taken(). The hooks onEvent, onLine and
 * onSleep let a test look at the window, or close it, in the middle of the command. A failed drive
 * search is remembered by the process and makes the next one retry, so tests of the retry first
 * run the command with nothing attached.
 */
#include "device/TargetProtocol.h"
#include "firmware/TargetFamily.h"
#include "gui/qt/DialogBuilder.h"
#include "gui/qt/QtKelUpgraderDlg.h"
#include "res/DialogTemplate.h"
#include "sim/ImageBuilder.h"
#include "sim/SimulatedDrive.h"
#include "sim/SimulatedTarget.h"
#include "support/FakeModalUi.h"
#include "support/FileBytes.h"
#include "support/RecordingHost.h"
#include "support/TempDir.h"
#include "support/UpgradeFixture.h"
#include "upgrade/BootloaderSearch.h"

#include <QTest>

#include <algorithm>
#include <mutex>

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using Events = UpgradeFixture::Events;

// Used both to create the simulated target and to build the expected ports entry, so the two
// cannot drift apart.
const std::string kPortName = "ZIR Virtual Port (COM5)";
// Logged, with the hint below, when the image's family is not the device's. It is a log line and
// not a box, on the serial and on the drive path alike.
const std::string kKzRefusal = "Error: Selected file does not appear to be a valid KZ1 firmware file.";
const std::string kHint = "          Please read help information.";

// The information block that a device running this image would report: the whole image is built
// and its first kSize bytes are copied, so the built image has to be at least that long.
FirmwareInfoBlock BlockOf(const ImageSpec& recipe)
{
    FirmwareInfoBlock block;
    const std::vector<std::uint8_t> bytes = BuildImage(recipe);
    std::copy_n(bytes.begin(), FirmwareInfoBlock::kSize, block.bytes.begin());
    return block;
}

// The Upgrade command's paths up to the start of the worker; the program's 8 s
// waits become 400 ms of real time.
class UpgradeCommandTest : public UpgradeFixture {
protected:
    // The scale shortens the real waiting only. The onSleep hook and the journal still get the
    // program's own figure, which is why the tests compare with 8000ms and expect "[sleep 8000]".
    UpgradeCommandTest() : UpgradeFixture(0.05) {}

    // A serial device running kInstalled. The caller owns it and holds it through the command,
    // since Received() and ResetCount() are read from it afterwards.
    std::unique_ptr<SimulatedTarget> Target(const SimulatedTarget::Options& options = {})
    {
        return std::make_unique<SimulatedTarget>(dir.Path(), kPortName, BlockOf(kInstalled), options);
    }
};

// Expected journal entries. A version text is version, CRC and timestamp in one string; the day
// takes two places, hence the two spaces in "Dec  1".
const std::string kPorts = "[ports] " + kPortName;
const std::string kFileVersions = "2.1.0.7 0x5A5A Dec  1 2026 09:30:00";
const std::string kTargetVersions = "1.0.5.2 0x1A2B Jan 15 2024 10:20:30";
const std::string kDriveVersions = "0.0.1.0.5.2 0x1A2B Unknown";

// A box entry is the caption, a colon and the text; here the caption is "JtKzUpgrader Error".
const std::string kBadSignatureBox = "[box] JtKzUpgrader Error: Invalid file signature. Please select another file.";

// Two ways to end up without an image, run one after the other on the same window: the second
// round also shows that the first left the command usable.
TEST_F(UpgradeCommandTest, PortPathFileChoiceCancelledOrRejected)
{
    // Everything but the signature keeps its default, so the signature is the one reason for the
    // refusal.
    ImageSpec unsigned_;
    unsigned_.validMagic = false;
    const fs::path bad = dir / "pc" / "UNSIGNED.BIN";
    ASSERT_TRUE(WriteImage(bad, unsigned_));
    const std::optional<std::string> answers[] = {std::nullopt, bad.string()};
    // Paired with answers by index: a cancelled choice ends silently after two entries, the
    // unsigned file adds the error box as a third.
    const Events expected[] = {{kPorts, "[file]"}, {kPorts, "[file]", kBadSignatureBox}};
    const auto target = Target();
    for (std::size_t i = 0; i < std::size(answers); ++i) {
        SCOPED_TRACE(answers[i].value_or("cancelled"));
        // 0 picks the one port that the target provides; a cancelled choice would be nullopt.
        ui.portAnswers = {0};
        ui.fileAnswers = {answers[i]};
        dlg.OnUpgrade();
        EXPECT_EQ(Taken(), expected[i]);
        EXPECT_TRUE(CommandsEnabled());
        EXPECT_TRUE(target->Received().empty()) << "the image is asked for before the target";
        // Taken() leaves the journal as it is, so without this the second round would also see the
        // entries of the first.
        Clear();
    }
}

// A port that gives no reply ends the command with a box: no comparison is shown and the command
// does not go on to search for a drive.
TEST_F(UpgradeCommandTest, PortPathTargetSilent)
{
    SimulatedTarget::Options silent;
    silent.reply = SimulatedTarget::Reply::Silent;
    const auto target = Target(silent);
    ui.portAnswers = {0};
    ui.fileAnswers = {image.string()};
    dlg.OnUpgrade();
    EXPECT_EQ(Taken(), (Events{kPorts, "[file]",
                               "[box] JtKzUpgrader Error: Unable to obtain version information from the target."}));
    EXPECT_TRUE(CommandsEnabled());
    // Checked apart from the journal, whose box entries hold the caption and text but not the
    // style.
    EXPECT_EQ(ui.boxes.back().style, 0x90u);
}

// The target still reports the block of kInstalled; the marker alone makes it a KZ1 device and the
// fixture's image the wrong one. The refusal comes before the comparison, so the user is never
// asked to confirm.
TEST_F(UpgradeCommandTest, PortPathImageOfTheWrongFamily)
{
    SimulatedTarget::Options kz1;
    kz1.kz1Marker = true;
    const auto target = Target(kz1);
    ui.portAnswers = {0};
    ui.fileAnswers = {image.string()};
    dlg.OnUpgrade();
    EXPECT_EQ(Taken(), (Events{kPorts, "[file]", "[log] " + kKzRefusal, "[log] " + kHint}));
    EXPECT_TRUE(CommandsEnabled());
}

// No comparison answer is queued, and the command has to end there as it does for a no.
TEST_F(UpgradeCommandTest, PortPathUserAnswersNo)
{
    const auto target = Target();
    ui.portAnswers = {0};
    ui.fileAnswers = {image.string()};
    dlg.OnUpgrade();
    EXPECT_EQ(Taken(), (Events{kPorts, "[file]", "[compare] " + kFileVersions + " | " + kTargetVersions}));
    EXPECT_TRUE(CommandsEnabled());
    EXPECT_EQ(target->ResetCount(), 0);
    // Compares all the bytes received: one version request and nothing after it, so a stray second
    // request would fail here as well.
    EXPECT_EQ(target->Received(), std::vector<std::uint8_t>(kInfoRequestFrame.begin(), kInfoRequestFrame.end()));
}

// Counts the window's paints once armed, to show a repaint right after the
// comparison.
class PaintCounter : public QObject {
public:
    // Off at first, so that paints from showing the window or from the earlier dialogs are not
    // counted.
    bool armed = false;
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (armed && event->type() == QEvent::Paint)
            ++paints;
        // Lets the event go on to the window. Returning true would swallow the paint that is being
        // counted.
        return false;
    }
};

// The whole serial path up to a search that finds nothing. As the first failed search it ends at
// "not found", without the retry of the next test.
TEST_F(UpgradeCommandTest, PortPathResetButNoDriveAppears)
{
    const auto target = Target();
    ui.portAnswers = {0};
    ui.fileAnswers = {image.string()};
    ui.compareAnswers = {kIdOk};
    // Paints reach a window only once it is exposed, as a running program's is.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    PaintCounter painted;
    dlg.installEventFilter(&painted);
    // The hook has to call Add itself, or the comparison would be missing from the journal checked
    // below. Once armed, the counter stays armed, whatever entries follow.
    ui.onEvent = [&](const std::string& e) {
        Add(e);
        painted.armed = painted.armed || e.rfind("[compare]", 0) == 0;
    };
    // Nothing between the comparison and this line serves events, so only a
    // repaint of its own paints the window there.
    int paintsBeforeTheReset = -1;
    // Takes the count at the moment the reset is announced; later paints do not matter. If the
    // line never comes the value stays -1, and the check for at least 1 fails instead of passing
    // unnoticed.
    onLine = [&](const std::string& line) {
        if (line == "Resetting target.")
            paintsBeforeTheReset = painted.paints;
    };
    bool disabledDuringTheWait = false;
    // Samples the buttons inside the wait itself; after OnUpgrade returns they are enabled again
    // and would tell nothing.
    onSleep = [&](std::chrono::milliseconds d) {
        if (d == 8000ms)
            disabledDuringTheWait = CommandsDisabled();
    };
    dlg.OnUpgrade();
    EXPECT_EQ(Taken(), (Events{kPorts, "[file]", "[compare] " + kFileVersions + " | " + kTargetVersions,
                               "[log] Resetting target.", "[sleep 8000]", "[log] ZIRBootload not found."}));
    EXPECT_EQ(target->ResetCount(), 1);
    EXPECT_GE(paintsBeforeTheReset, 1) << "the window is repainted as soon as the comparison closes";
    EXPECT_TRUE(disabledDuringTheWait);
    EXPECT_TRUE(CommandsEnabled());
}

// With a failed search behind it, the command waits and searches once more, then gives up. The two
// sleeps have different reasons: the first follows the reset, the second comes before the retry.
TEST_F(UpgradeCommandTest, PortPathAfterAnEarlierFailedSearchRetriesOnce)
{
    dlg.OnUpgrade(); // no port, no drive: the process's first failed search
    Clear();
    // Created after the first command; made earlier, that command would have had a port to offer
    // and would not have gone straight to the drive search.
    const auto target = Target();
    ui.portAnswers = {0};
    ui.fileAnswers = {image.string()};
    ui.compareAnswers = {kIdOk};
    dlg.OnUpgrade();
    EXPECT_EQ(Taken(),
              (Events{kPorts, "[file]", "[compare] " + kFileVersions + " | " + kTargetVersions,
                      "[log] Resetting target.", "[sleep 8000]", "[log] ZIRBootload not found.", "[log] Retrying.",
                      "[sleep 8000]", "[log] ZIRBootload not found.", "[log] Aborted.", "[log] "}));
    EXPECT_TRUE(CommandsEnabled());
}

// The window is closed from inside the wait, so the command comes back from its sleep to a window
// that has ended and must stop there.
TEST_F(UpgradeCommandTest, PortPathClosedDuringTheWaitAfterTheReset)
{
    const auto target = Target();
    ui.portAnswers = {0};
    ui.fileAnswers = {image.string()};
    ui.compareAnswers = {kIdOk};
    onSleep = [this](std::chrono::milliseconds d) {
        if (d == 8000ms)
            dlg.close();
    };
    dlg.OnUpgrade();
    const Events seen = Taken();
    // The sleep being the last entry rules out the "not found" line, and with it a search whose
    // result was merely ignored.
    EXPECT_EQ(seen.back(), "[sleep 8000]") << "no drive search after the window was closed";
    EXPECT_TRUE(dlg.HasEnded());
    EXPECT_FALSE(dlg.WorkerRunning());
}

// The pause exists only after an earlier failed search, so the command runs once before the hook
// is set. The second run then closes the window between its two searches.
TEST_F(UpgradeCommandTest, DrivePathClosedDuringTheRetryPause)
{
    dlg.OnUpgrade(); // the process's first failed search
    Clear();
    bool disabledDuringThePause = false;
    onSleep = [this, &disabledDuringThePause](std::chrono::milliseconds d) {
        if (d != 8000ms)
            return;
        // Read before the close, so the value describes the pause and not the window's end.
        disabledDuringThePause = CommandsDisabled();
        dlg.close();
    };
    dlg.OnUpgrade();
    EXPECT_EQ(Taken(), (Events{"[log] No operational Kz/Jt devices found.", "[log] Searching for ZIRBootload drive(s).",
                               "[log] ZIRBootload not found.", "[log] Retrying.", "[sleep 8000]"}))
        << "no second search after the window was closed";
    EXPECT_TRUE(disabledDuringThePause);
    EXPECT_TRUE(dlg.HasEnded());
    EXPECT_FALSE(dlg.WorkerRunning());
}

// A target is attached, so it is the cancelled choice, and not a missing port, that leads to the
// drive search. The command then reports no operational device although one was listed.
TEST_F(UpgradeCommandTest, CancelledPortChoiceTakesTheDrivePath)
{
    const auto target = Target();
    ui.portAnswers = {std::nullopt};
    dlg.OnUpgrade();
    EXPECT_EQ(Taken(), (Events{kPorts, "[log] No operational Kz/Jt devices found.",
                               "[log] Searching for ZIRBootload drive(s).", "[log] ZIRBootload not found."}));
    EXPECT_TRUE(CommandsEnabled());
}

// Runs the command twice without clearing the journal between. The first run leaves 3 entries; the
// second repeats those 3 and adds 5 for its retry, so the full list has 11.
TEST_F(UpgradeCommandTest, DrivePathNotFoundFirstThenWithRetry)
{
    dlg.OnUpgrade();
    const Events first = {"[log] No operational Kz/Jt devices found.", "[log] Searching for ZIRBootload drive(s).",
                          "[log] ZIRBootload not found."};
    EXPECT_EQ(Taken(), first);
    dlg.OnUpgrade();
    Events both = first;
    for (const std::string& e : first)
        both.push_back(e);
    for (const char* e :
         {"[log] Retrying.", "[sleep 8000]", "[log] ZIRBootload not found.", "[log] Aborted.", "[log] "})
        both.push_back(e);
    EXPECT_EQ(Taken(), both);
    EXPECT_TRUE(CommandsEnabled());
}

// What the file dialog gives: no file, the fixture's image, or that same path rewritten without a
// valid signature.
enum class Pick { Cancel, Image, Unsigned };

// One way for the drive path to end before the worker starts. The answer matters only to a row
// that reaches the comparison; the others carry kIdOk, so their stop cannot come from a no.
struct DriveCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table must capture nothing. The test calls
    // it twice, for the drive and for what should still be on it.
    SimulatedDrive::Contents (*contents)();
    Pick pick;
    int answer;
    Events tail; // after the box naming the drive
};

class DrivePathTest : public UpgradeCommandTest, public ::testing::WithParamInterface<DriveCase> {};

// Each row shares the four entries up to the box naming the drive, and its tail holds the rest.
TEST_P(DrivePathTest, LinesAndBoxes)
{
    const DriveCase& c = GetParam();
    SimulatedDrive drive(dir.Path(), 'E', c.contents());
    drive.Attach();
    // Overwrites the fixture's image in place, so the path given to the dialog below is the same
    // for both picks.
    if (c.pick == Pick::Unsigned) {
        ImageSpec unsigned_;
        unsigned_.validMagic = false;
        ASSERT_TRUE(WriteImage(image, unsigned_));
    }
    // For Cancel the list stays empty, which the dialog takes as a cancelled choice.
    if (c.pick != Pick::Cancel)
        ui.fileAnswers = {image.string()};
    ui.compareAnswers = {c.answer};
    dlg.OnUpgrade();
    Events expected = {"[log] No operational Kz/Jt devices found.", "[log] Searching for ZIRBootload drive(s).",
                       "[log] ZIRBootload found at E:\\", "[box] JtKzUpgrader: Upgrading device mapped to drive E"};
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(Taken(), expected);
    EXPECT_TRUE(CommandsEnabled());
    // The first box is the one naming the drive. The FileRejected row has a second, the signature
    // error, which is not meant here.
    EXPECT_EQ(ui.boxes.front().style, 0x80u);
    // Compares presence with what the drive was given, so a drive made without the file is not
    // expected to have one.
    EXPECT_TRUE(fs::exists(drive.Root() / "FIRMWARE.BIN") == c.contents().firmware.has_value());
    EXPECT_TRUE(fs::exists(drive.Root() / "STARTAPP.DEL")) << "nothing on the drive was touched";
}

// The rows stop at successive steps: choosing the file, its signature, its family, the
// confirmation. Every tail ends with an empty log line, which the serial path's refusals do not
// write. The last argument turns the row's name into the test's name, so names must be unique and
// free of spaces.
INSTANTIATE_TEST_SUITE_P(Table, DrivePathTest,
                         ::testing::Values(DriveCase{"FileChoiceCancelled",
                                                     [] { return SimulatedDrive::Bootloader(kInstalled); },
                                                     Pick::Cancel,
                                                     kIdOk,
                                                     {"[file]", "[log] "}},
                                           DriveCase{"FileRejected",
                                                     [] { return SimulatedDrive::Bootloader(kInstalled); },
                                                     Pick::Unsigned,
                                                     kIdOk,
                                                     {"[file]", kBadSignatureBox, "[log] "}},
                                           DriveCase{"Kz1DriveRefusesTheImage",
                                                     [] { return SimulatedDrive::Kz1(); },
                                                     Pick::Image,
                                                     kIdOk,
                                                     {"[file]", "[log] " + kKzRefusal, "[log] " + kHint, "[log] "}},
                                           DriveCase{"UserAnswersNo",
                                                     [] { return SimulatedDrive::Bootloader(kInstalled); },
                                                     Pick::Image,
                                                     kIdCancel,
                                                     {"[file]", "[compare] " + kFileVersions + " | " + kDriveVersions,
                                                      "[log] "}}),
                         [](const auto& info) { return std::string(info.param.name); });

// After the confirmation the image must still be found, by its bare name in
// the current directory and by its full path.
TEST_F(UpgradeCommandTest, ImageGoneOrCurrentDirectoryChangedAfterTheConfirmation)
{
    // The first takes the file away altogether. The second leaves it where it is and changes the
    // current directory, so the full path still works and just the lookup by bare name can fail.
    const std::function<void()> spoilers[] = {
        [this] { fs::remove(image); },
        [this] { fs::current_path(dir.Path()); },
    };
    for (const auto& spoil : spoilers) {
        SimulatedDrive drive(dir.Path(), 'E', SimulatedDrive::Bootloader(kInstalled));
        drive.Attach();
        // Puts back the image that the first round removed.
        ASSERT_TRUE(WriteImage(image, kNewImage));
        // An image once selected is reused without asking. Forgetting it makes the second round
        // open the file dialog again.
        dlg.m_fileName.clear();
        ui.fileAnswers = {image.string()};
        ui.compareAnswers = {kIdOk};
        // Spoils the file while the comparison is open: by then the image has been read for its
        // version, so the error must come from the check after the confirmation.
        ui.onEvent = [this, &spoil](const std::string& e) {
            Add(e);
            if (e.rfind("[compare]", 0) == 0)
                spoil();
        };
        dlg.OnUpgrade();
        const Events seen = Taken();
        // Stops the test before the iterator arithmetic below, which would go out of range with
        // fewer than three entries.
        ASSERT_GE(seen.size(), 3u);
        EXPECT_EQ(Events(seen.end() - 3, seen.end()),
                  (Events{"[log] Upgrading device mapped to drive E:\\",
                          "[log] Error: Cannot access " + image.string() + " file.", "[log] "}));
        EXPECT_TRUE(CommandsEnabled());
        EXPECT_FALSE(dlg.WorkerRunning());
        EXPECT_TRUE(fs::exists(drive.Root() / "FIRMWARE.BIN")) << "no worker touched the drive";
    }
}

// The way through to the worker: OnUpgrade returns while it is still running, with the commands
// disabled until it ends.
TEST_F(UpgradeCommandTest, ConfirmedDrivePathStartsTheWorkerWithCommandsDisabled)
{
    SimulatedDrive drive(dir.Path(), 'E', SimulatedDrive::Bootloader(kInstalled));
    drive.Attach();
    ui.fileAnswers = {image.string()};
    ui.compareAnswers = {kIdOk};
    dlg.OnUpgrade();
    EXPECT_TRUE(dlg.WorkerRunning());
    EXPECT_TRUE(CommandsDisabled());
    // Waits for the line that shows the copy has begun, for at most 10 seconds, serving the
    // window's events meanwhile.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Taken().back() == "[log] Upgrading with KZ_2_1_0_7.BIN."; }, 10000));
    dlg.close(); // no device restarts: closing is the way out of the power-cycle waits
    // Checked straight after close() with no wait between, so close() must not return before the
    // worker has ended.
    EXPECT_FALSE(dlg.WorkerRunning());
    const Events seen = Taken();
    EXPECT_NE(std::find(seen.begin(), seen.end(), "[log] Upgrading device mapped to drive E:\\"), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), "[log] Erasing old firmware"), seen.end());
}

// One file answer serves two commands. Both comparisons are declined, so no worker is running when
// the second command starts.
TEST_F(UpgradeCommandTest, ASelectedImageIsReusedWithoutAsking)
{
    SimulatedDrive drive(dir.Path(), 'E', SimulatedDrive::Bootloader(kInstalled));
    drive.Attach();
    ui.fileAnswers = {image.string()};
    ui.compareAnswers = {kIdCancel, kIdCancel};
    dlg.OnUpgrade();
    dlg.OnUpgrade();
    EXPECT_EQ(ui.fileDialogs, 1);
    EXPECT_EQ(ui.comparisons.size(), 2u);
}

// The user closes the window while one of the command's dialogs is open and
// then answers it as if to go ahead: the command ends at its next step, and
// nothing reaches the device after the close.
struct CloseCase {
    const char* name;
    bool serialPath;     // else the device is in its bootloader
    const char* closeIn; // the dialog's journal entry, by its start
    bool requested;      // the target was asked for its version before the close
};

// GoogleTest finds this by the argument's type and prints the case's name in its messages instead
// of the raw bytes of the struct.
void PrintTo(const CloseCase& c, std::ostream* out)
{
    *out << c.name;
}

class ClosedDuringADialogTest : public UpgradeCommandTest, public ::testing::WithParamInterface<CloseCase> {};

// Closes the window at the named dialog, then cuts the journal at that point and checks the part
// after it along with the device.
TEST_P(ClosedDuringADialogTest, NothingMoreReachesTheDevice)
{
    const CloseCase& c = GetParam();
    std::unique_ptr<SimulatedTarget> target;
    std::unique_ptr<SimulatedDrive> drive;
    if (c.serialPath) {
        target = Target();
    } else {
        drive = std::make_unique<SimulatedDrive>(dir.Path(), 'E', SimulatedDrive::Bootloader(kInstalled));
        drive->Attach();
    }
    // Answers for every dialog of both paths, all of them going ahead, so that nothing but the
    // closed window can stop the command.
    ui.portAnswers = {0};
    ui.fileAnswers = {image.string()};
    ui.compareAnswers = {kIdOk};
    std::size_t atClose = 0;
    ui.onEvent = [&](const std::string& e) {
        Add(e);
        // HasEnded keeps the close to the first matching entry, so atClose is not moved by a later
        // one. It is taken after Add, which leaves the dialog's own entry before the cut: for
        // PortChoice the ports entry is the first, and the check starts at index 1.
        if (e.rfind(c.closeIn, 0) == 0 && !dlg.HasEnded()) {
            dlg.close();
            atClose = Taken().size();
        }
    };

    dlg.OnUpgrade();

    // Also catches a closeIn that matched no entry: atClose would then be 0 and the checks below
    // would judge the whole journal.
    ASSERT_TRUE(dlg.HasEnded());
    const Events seen = Taken();
    const Events after(seen.begin() + static_cast<std::ptrdiff_t>(atClose), seen.end());
    // Log lines may still follow the close, but another dialog may not.
    for (const std::string& e : after)
        EXPECT_EQ(e.rfind("[log]", 0), 0u) << "a dialog after the close: " << e;
    EXPECT_EQ(std::count(after.begin(), after.end(), "[log] Resetting target."), 0);
    EXPECT_EQ(std::count_if(after.begin(), after.end(),
                            [](const std::string& e) { return e.rfind("[log] Upgrading device mapped", 0) == 0; }),
              0)
        << "an upgrade announced after the close";
    EXPECT_FALSE(dlg.WorkerRunning());
    if (target) {
        EXPECT_EQ(target->ResetCount(), 0);
        const std::vector<std::uint8_t> request(kInfoRequestFrame.begin(), kInfoRequestFrame.end());
        // The version is requested after the file choice and before the comparison, so of the
        // serial rows just the one closed in the comparison expects the request.
        EXPECT_EQ(target->Received(), c.requested ? request : std::vector<std::uint8_t>{});
    }
    if (drive) {
        // Compares the content and not just the presence, so a firmware file rewritten or cut
        // short would show.
        EXPECT_EQ(FileBytes(drive->Root() / "FIRMWARE.BIN"), *drive->GetContents().firmware);
        EXPECT_TRUE(fs::exists(drive->Root() / "STARTAPP.DEL"));
    }
}

// One row for each dialog of the two paths, in the order they open.
INSTANTIATE_TEST_SUITE_P(EveryDialog, ClosedDuringADialogTest,
                         ::testing::Values(CloseCase{"PortChoice", true, "[ports]", false},
                                           CloseCase{"SerialPathFileChoice", true, "[file]", false},
                                           CloseCase{"SerialPathComparison", true, "[compare]", true},
                                           CloseCase{"DriveNamedInABox", false, "[box] JtKzUpgrader: Upgrading", false},
                                           CloseCase{"DrivePathFileChoice", false, "[file]", false},
                                           // The path's last step: only the command itself keeps the
                                           // worker from starting.
                                           CloseCase{"DrivePathComparison", false, "[compare]", false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
