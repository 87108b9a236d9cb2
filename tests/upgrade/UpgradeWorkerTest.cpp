/*
 * Runs the upgrade worker against temporary folders and a recording host, so that an upgrade can
 * be compared step by step with its expected log, waits and final drive contents. WorkerTest hands
 * the worker its job and ports; the ports store log lines, probes and enables, while the host's
 * sleep hook plays the device and its user. Control therefore alternates: the worker asks for a
 * wait, the length of that wait tells OnWait what happens to the drive or the answers, and the
 * worker then looks again. The fixture's flags and hooks have to be set before Run, since they
 * steer what the waits do. Table-driven tests give one row per path through the worker.
 */
#include "upgrade/UpgradeWorker.h"

#include "TestBytes.h"
#include "support/RecordingHost.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <future>
#include <set>
#include <thread>

namespace fs = std::filesystem;

namespace {

const std::string kErase = "Erasing old firmware";
const std::string kCopy = "Upgrading with NEW.BIN.";
const std::string kRetry = "Upgrade failed. Retrying.";
const std::string kRemove = "Please remove power from the device.";
const std::string kWarning = "Please remove power from the device for at least 4 seconds.";
const std::string kConnect = "Please connect power to the device again.";
const std::string kSuccess = "Upgrade successful.";
const std::string kFailure = "Upgrade failed. Please reset the device and try again.";
const std::string kMismatch = "Error: FIRMWARE.BIN on E:\\ does not match the selected file.";
const std::string kAmbiguous = "Error: More than one new ZIR device appeared; cannot tell which one was upgraded.";

std::string Count(int n)
{
    return "Thank you... Please wait (" + std::to_string(n) + ")";
}

// Waits of one undisturbed power cycle: the power goes at the first poll, the
// four ticks, the drive returns at the next poll.
const std::vector<long long> kCycle = {500, 1000, 1000, 1000, 1000, 500};

// Joins the parts in order, so that a run can be spelled as phases: {8000, 8000}, kCycle and
// {8000} become nine waits, namely 8000, 8000, 500, four times 1000, 500 and 8000.
std::vector<long long> Waits(std::initializer_list<std::vector<long long>> parts)
{
    std::vector<long long> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A temporary bootloader drive, the user's image beside it, and a device
// played through the recorded waits.
class WorkerTest : public ::testing::Test {
protected:
    // Sets up a drive in its bootloader state: README.HTM as the sign that it is there, an old
    // image, STARTAPP.DEL still present and an unrelated file. The old image has to differ from
    // kImage, here 24576 bytes against 70001, or ImageOnDrive would hold before a copy was made.
    WorkerTest()
    {
        WriteBytes(DrivePath("README.HTM"), kReadme);
        WriteBytes(DrivePath("FIRMWARE.BIN"), PatternBytes(24576, 3));
        WriteBytes(DrivePath("STARTAPP.DEL"), {});
        WriteBytes(DrivePath("OTHER.TXT"), kOther);
        WriteBytes(image, kImage);
        // Device and user move on when the worker waits, which ties what they do to a recorded
        // wait rather than to real time.
        host.OnSleep([this](std::chrono::milliseconds wait) { OnWait(wait.count()); });
    }

    // Plays one upgrade with the flags and hooks as they stand. The recorders are not cleared
    // here, so a test that runs the worker twice has to reset what it compares.
    WorkerOutcome Run()
    {
        // The job names the folder of the start, even when a test later moves `at` to another one;
        // the worker has to find the new place by itself.
        UpgradeJob job{HostDrive{drive.Path().string(), "ZIRBootload", 0, "E:\\", "E"}, image.string(), "NEW.BIN"};
        WorkerPorts ports;
        // The line is recorded before onLog is called, so a hook that stops the run at a certain
        // line still leaves that line in the log.
        ports.appendLog = [this](const std::string& text) {
            lines.push_back(text);
            events.push_back("+" + text);
            if (onLog)
                onLog(text);
        };
        // Takes the line out of lines but adds a "-" to events. So lines holds what is left in the
        // window, while events still proves that a countdown line was there.
        ports.removeLastLogLine = [this] {
            // pop_back on an empty vector is undefined, so a removal without a line is recorded in
            // events alone.
            if (!lines.empty())
                lines.pop_back();
            events.emplace_back("-");
        };
        ports.enableCommands = [this](bool enable) {
            enables.push_back(enable);
            events.emplace_back(enable ? "enable" : "disable");
        };
        // Ambiguity wins over an answer. With ambiguousFromProbe at 3, probes 1 and 2 report what
        // answers says, while probe 3 and later ones report Ambiguous even if answers is true. The
        // count goes up before the test, hence the numbering from 1.
        ports.probeTarget = [this] {
            ++probes;
            if (onProbe)
                onProbe();
            if (ambiguousFromProbe > 0 && probes >= ambiguousFromProbe)
                return TargetAnswer::Ambiguous;
            return answers ? TargetAnswer::Answered : TargetAnswer::None;
        };
        // Noted in events because its place matters: it has to come before the closing empty line
        // and the enabling of the commands.
        ports.workerEnded = [this] { events.emplace_back("ended"); };
        return RunUpgradeWorker(job, ports, host, stop);
    }

    fs::path DrivePath(const char* name) const { return at / name; }
    // symlink_status looks at the entry itself, so a folder or a dangling link of that name also
    // counts as present.
    bool OnDrive(const char* name) const { return fs::exists(fs::symlink_status(DrivePath(name))); }
    // The file type is tested first because some tests put a folder under FIRMWARE.BIN, which
    // cannot be read as a file. The whole content is compared, so a changed or shortened copy does
    // not count as the image.
    bool ImageOnDrive() const
    {
        return fs::is_regular_file(DrivePath("FIRMWARE.BIN")) && ReadBytes(DrivePath("FIRMWARE.BIN")) == kImage;
    }
    bool CanStart() const { return ImageOnDrive() && !OnDrive("STARTAPP.DEL"); }

    // Renaming makes copy attempts fail while the bytes stay at hand for RestoreImage.
    void HideImage() { fs::rename(image, image.string() + ".away"); }
    // Does nothing when the image was not hidden, so it can be called without knowing whether it
    // was.
    void RestoreImage()
    {
        if (fs::exists(image.string() + ".away"))
            fs::rename(image.string() + ".away", image);
    }

    // The device: from a given 8000 ms wait on it runs its application,
    // if it can start one then (the drive holds the image and STARTAPP.DEL
    // is gone); at a power-cycle poll the user removes the power (the drive's
    // marker goes) or, with the power gone, connects it again (the drive
    // returns).
    void OnWait(long long ms)
    {
        // The && keeps other waits from being counted. With answerAfterLongWait at 3, the third
        // 8000 ms wait decides whether the device answers; if CanStart is false at that moment,
        // later long waits do not try again. At 0 the count cannot match, since it is at least 1
        // when compared.
        if (ms == 8000 && ++longWaits == answerAfterLongWait)
            answers = oldFirmwareAnswers || CanStart();
        if (ms == 500)
            PowerStep();
        // The test's hook comes last, so it sees the drive as the device left it, and an answer it
        // sets is not overwritten in the same wait.
        if (onWait)
            onWait(ms);
    }

    // README.HTM on the drive stands for power on. Two 500 ms waits thus make a full cycle: the
    // first removes the file, the second finds it gone and brings it back.
    void PowerStep()
    {
        if (OnDrive("README.HTM")) {
            if (userRemovesPower) {
                fs::remove(DrivePath("README.HTM"));
                if (onPowerGone)
                    onPowerGone();
            }
            // Removing and returning the power take separate polls. Without this return a single
            // wait would do both, and the worker would not see the drive gone.
            return;
        }
        // Comes before the files are written because the hook may point `at` to another folder,
        // and DrivePath has to lead there for the steps below.
        if (onPowerBack)
            onPowerBack();
        WriteBytes(DrivePath("README.HTM"), kReadme);
        // The marker is decided afresh at power-on. With the flag set it comes back even if the
        // worker had deleted it, as for a device still in its bootloader; otherwise it is removed
        // even if failed copies had left it in place.
        if (markerAfterPowerCycle)
            WriteBytes(DrivePath("STARTAPP.DEL"), {});
        else
            fs::remove(DrivePath("STARTAPP.DEL"));
        if (imageBackAtPowerOn)
            RestoreImage();
    }

    const std::vector<char> kReadme = PatternBytes(700, 11);
    const std::vector<char> kOther = PatternBytes(90, 13);
    const std::vector<char> kImage = PatternBytes(70001, 17);

    TempDir drive;
    // Members are initialized in the order of their declaration, so drive has to stay above `at`,
    // and images above image.
    fs::path at = drive.Path(); // where the drive is mounted now
    TempDir images;
    fs::path image = images.Path() / "NEW.BIN";
    RecordingHost host;
    std::atomic<bool> stop{false};

    int answerAfterLongWait = 0;     // 1-based; 0: the target never answers by itself
    bool oldFirmwareAnswers = false; // it answers then whatever the drive holds
    int ambiguousFromProbe = 0;      // 1-based; from this probe on, several new devices answer
    int longWaits = 0;
    // What probeTarget reports; set by OnWait at the chosen long wait or directly by a test's
    // hook.
    bool answers = false;
    bool userRemovesPower = true;
    bool markerAfterPowerCycle = true;
    bool imageBackAtPowerOn = false;
    std::function<void(long long)> onWait;
    std::function<void(const std::string&)> onLog;
    std::function<void()> onProbe;
    std::function<void()> onPowerGone; // after the drive's marker went with the power
    std::function<void()> onPowerBack; // before the drive's marker comes back

    std::vector<std::string> lines;  // the log as the window shows it
    std::vector<std::string> events; // every call, in order
    // The arguments alone; events shows where among the other calls they came.
    std::vector<bool> enables;
    int probes = 0;
};

// One path through the worker. The flags and answerAfterLongWait set the scene, the remaining
// fields hold what the run must leave behind. log is the final text of the window, so countdown
// lines that were removed again do not appear in it.
struct OutcomeRow {
    // Becomes the end of the test's name in GoogleTest, so it has to be unique within the table
    // and made of letters, digits and underscores.
    const char* name;
    bool imageMissing; // every copy attempt before the power cycle fails
    bool imageBackAtPowerOn;
    int answerAfterLongWait;
    bool markerAfterPowerCycle;
    std::vector<std::string> log;
    std::vector<long long> waits;
    WorkerOutcome outcome;
    bool imageOnDrive; // else no FIRMWARE.BIN is left
    bool markerLeft;
    // Last and with a default, so that rows which do not need it can leave it out.
    bool oldFirmwareAnswers = false;
};

// GoogleTest finds this overload by argument-dependent lookup when it prints a parameter, so a
// failure shows the row's name instead of a dump of its bytes.
void PrintTo(const OutcomeRow& row, std::ostream* out)
{
    *out << row.name;
}

class WorkerOutcomeTest : public WorkerTest, public ::testing::WithParamInterface<OutcomeRow> {};

TEST_P(WorkerOutcomeTest, WritesTheLinesAndWaitsOfItsPath)
{
    const OutcomeRow& row = GetParam();
    // Hidden before the run, the image makes both early copy attempts fail; it comes back at
    // power-on if imageBackAtPowerOn says so.
    if (row.imageMissing)
        HideImage();
    imageBackAtPowerOn = row.imageBackAtPowerOn;
    answerAfterLongWait = row.answerAfterLongWait;
    markerAfterPowerCycle = row.markerAfterPowerCycle;
    oldFirmwareAnswers = row.oldFirmwareAnswers;

    EXPECT_EQ(Run(), row.outcome);

    EXPECT_EQ(lines, row.log);
    EXPECT_EQ(host.Sleeps(), row.waits);
    // One enable and no disable: the worker gives the commands back at the end but does not take
    // them away itself.
    EXPECT_EQ(enables, std::vector<bool>{true});
    // ASSERT stops the test here, because events.end() - 3 would be invalid with fewer than three
    // events.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(events.end() - 3, events.end()),
              (std::vector<std::string>{"ended", "+", "enable"}));
    if (row.imageOnDrive)
        EXPECT_TRUE(ImageOnDrive());
    else
        EXPECT_FALSE(OnDrive("FIRMWARE.BIN"));
    // A deleted STARTAPP.DEL is how the worker tells the device to start. In rows with
    // markerAfterPowerCycle false the power cycle removes it too, so there its absence alone does
    // not prove a start.
    EXPECT_EQ(OnDrive("STARTAPP.DEL"), row.markerLeft);
}

// How the waits add up: a copy that worked is followed by 8000 for the start and 8000 as the
// recovery begins; a failed one by 3000, a second attempt and the recovery's 8000.
// StartsAfterThePowerCycle thus has 8000, 8000, kCycle and a third 8000, at which the device
// answers. After the cycle a marker leads to another start. Without a marker, or when that start
// fails, a second copy follows; an image still on the drive blocks it, so after kRetry and 3000
// the run fails.
INSTANTIATE_TEST_SUITE_P(EveryPath, WorkerOutcomeTest,
                         ::testing::Values(OutcomeRow{"CopiedAndStarted",
                                                      false,
                                                      false,
                                                      1,
                                                      true,
                                                      {kErase, kCopy, kSuccess, ""},
                                                      {8000},
                                                      WorkerOutcome::Succeeded,
                                                      true,
                                                      false},
                                           OutcomeRow{"AnswersAtTheRecoverysFirstProbe",
                                                      false,
                                                      false,
                                                      2,
                                                      true,
                                                      {kErase, kCopy, kSuccess, ""},
                                                      {8000, 8000},
                                                      WorkerOutcome::Succeeded,
                                                      true,
                                                      false},
                                           OutcomeRow{"StartsAfterThePowerCycle",
                                                      false,
                                                      false,
                                                      3,
                                                      true,
                                                      {kErase, kCopy, kRemove, kConnect, kSuccess, ""},
                                                      Waits({{8000, 8000}, kCycle, {8000}}),
                                                      WorkerOutcome::Succeeded,
                                                      true,
                                                      false},
                                           // The old firmware answering is no upgrade.
                                           OutcomeRow{"NoCopyButTheOldFirmwareAnswers",
                                                      true,
                                                      false,
                                                      1,
                                                      true,
                                                      {kErase, kCopy, kRetry, kFailure, ""},
                                                      {3000, 8000},
                                                      WorkerOutcome::Failed,
                                                      false,
                                                      true,
                                                      true},
                                           OutcomeRow{"SecondCopyStarts",
                                                      true,
                                                      true,
                                                      2,
                                                      false,
                                                      {kErase, kCopy, kRetry, kRemove, kConnect, kCopy, kSuccess, ""},
                                                      Waits({{3000, 8000}, kCycle, {8000}}),
                                                      WorkerOutcome::Succeeded,
                                                      true,
                                                      false},
                                           OutcomeRow{"SecondCopyDoesNotStart",
                                                      true,
                                                      true,
                                                      0,
                                                      false,
                                                      {kErase, kCopy, kRetry, kRemove, kConnect, kCopy, kFailure, ""},
                                                      Waits({{3000, 8000}, kCycle, {8000}}),
                                                      WorkerOutcome::Failed,
                                                      true,
                                                      false},
                                           OutcomeRow{"FirstImageBlocksTheSecondCopy",
                                                      false,
                                                      false,
                                                      0,
                                                      false,
                                                      {kErase, kCopy, kRemove, kConnect, kCopy, kRetry, kFailure, ""},
                                                      Waits({{8000, 8000}, kCycle, {3000}}),
                                                      WorkerOutcome::Failed,
                                                      true,
                                                      false},
                                           OutcomeRow{"RecoveryStartFailsThenTheFirstImageBlocks",
                                                      false,
                                                      false,
                                                      0,
                                                      true,
                                                      {kErase, kCopy, kRemove, kConnect, kCopy, kRetry, kFailure, ""},
                                                      Waits({{8000, 8000}, kCycle, {8000, 3000}}),
                                                      WorkerOutcome::Failed,
                                                      true,
                                                      false},
                                           OutcomeRow{
                                               "NoCopyEver",
                                               true,
                                               false,
                                               0,
                                               false,
                                               {kErase, kCopy, kRetry, kRemove, kConnect, kCopy, kRetry, kFailure, ""},
                                               Waits({{3000, 8000}, kCycle, {3000}}),
                                               WorkerOutcome::Failed,
                                               false,
                                               false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WorkerTest, TouchesOnlyTheImageAndTheMarkerOnTheDrive)
{
    // Two days back, so that writing to one of these files, even with the same bytes, would show
    // in its time.
    const auto past = fs::file_time_type::clock::now() - std::chrono::hours(48);
    for (const fs::path& p : {image, DrivePath("README.HTM"), DrivePath("OTHER.TXT")})
        fs::last_write_time(p, past);
    answerAfterLongWait = 1;

    EXPECT_EQ(Run(), WorkerOutcome::Succeeded);

    EXPECT_EQ(ReadBytes(image), kImage);
    EXPECT_EQ(fs::last_write_time(image), past);
    EXPECT_EQ(ReadBytes(DrivePath("README.HTM")), kReadme);
    EXPECT_EQ(fs::last_write_time(DrivePath("README.HTM")), past);
    EXPECT_EQ(ReadBytes(DrivePath("OTHER.TXT")), kOther);
    EXPECT_EQ(fs::last_write_time(DrivePath("OTHER.TXT")), past);
    // The full listing catches leftover files as well as a marker that was not deleted.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(drive.Path()))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"FIRMWARE.BIN", "OTHER.TXT", "README.HTM"}));
    // The user's folder must hold the image alone, so no temporary file may stay beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(images.Path()), fs::directory_iterator()), 1);
    EXPECT_TRUE(ImageOnDrive());
}

// With nothing to erase the worker goes straight on: the one wait is the 8000 ms of the start,
// without a 100 ms poll before it.
TEST_F(WorkerTest, ErasesWithoutWaitingWhenNoOldImageIsThere)
{
    fs::remove(DrivePath("FIRMWARE.BIN"));
    answerAfterLongWait = 1;

    EXPECT_EQ(Run(), WorkerOutcome::Succeeded);

    EXPECT_EQ(host.Sleeps(), std::vector<long long>{8000});
}

TEST_F(WorkerTest, PollsUntilTheOldImageHasGone)
{
    // A folder of that name cannot be deleted as a file; it goes after three polls.
    fs::remove(DrivePath("FIRMWARE.BIN"));
    // The inner folder matters because std::filesystem::remove deletes an empty folder but fails
    // on one with content.
    fs::create_directories(DrivePath("FIRMWARE.BIN") / "inner");
    int polls = 0;
    onWait = [&](long long ms) {
        // Clearing the way inside the third 100 ms wait means that the look after it succeeds,
        // which gives the waits 100, 100, 100 and then the start's 8000.
        if (ms == 100 && ++polls == 3)
            fs::remove_all(DrivePath("FIRMWARE.BIN"));
    };
    answerAfterLongWait = 1;

    EXPECT_EQ(Run(), WorkerOutcome::Succeeded);

    EXPECT_EQ(host.Sleeps(), (std::vector<long long>{100, 100, 100, 8000}));
    EXPECT_EQ(lines, (std::vector<std::string>{kErase, kCopy, kSuccess, ""}));
}

// The erase has a time limit: 300 polls of 100 ms make 30000 ms. After that the run fails without
// a copy or a probe, and STARTAPP.DEL has to remain so that the device is not told to start.
TEST_F(WorkerTest, GivesUpOnAnImageThatCannotBeErased)
{
    fs::remove(DrivePath("FIRMWARE.BIN"));
    fs::create_directories(DrivePath("FIRMWARE.BIN") / "inner");

    EXPECT_EQ(Run(), WorkerOutcome::Failed);

    // NOLINTNEXTLINE(concurrency-mt-unsafe): the worker has ended; strerror is the independent reference
    const std::string error = "Error: Cannot erase old firmware on E:\\ (" + std::string(std::strerror(EISDIR)) + ").";
    EXPECT_EQ(lines, (std::vector<std::string>{kErase, error, kFailure, ""}));
    EXPECT_EQ(host.Sleeps(), std::vector<long long>(300, 100));
    EXPECT_EQ(host.TotalSlept(), 30000);
    EXPECT_EQ(enables, std::vector<bool>{true});
    EXPECT_EQ(probes, 0);
    EXPECT_TRUE(OnDrive("STARTAPP.DEL"));
    EXPECT_TRUE(fs::is_directory(DrivePath("FIRMWARE.BIN")));
}

TEST_F(WorkerTest, RetriesAFailedCopyAfterThreeSeconds)
{
    HideImage();
    // The image returns inside the 3000 ms wait, so the second attempt finds it. kRetry stays in
    // the log although the run succeeds, and no power cycle is asked for.
    onWait = [this](long long ms) {
        if (ms == 3000)
            RestoreImage();
    };
    answerAfterLongWait = 1;

    EXPECT_EQ(Run(), WorkerOutcome::Succeeded);

    EXPECT_EQ(lines, (std::vector<std::string>{kErase, kCopy, kRetry, kSuccess, ""}));
    EXPECT_EQ(host.Sleeps(), (std::vector<long long>{3000, 8000}));
    EXPECT_TRUE(ImageOnDrive());
    EXPECT_FALSE(OnDrive("STARTAPP.DEL"));
}

// The events from the power-cycle guidance on.
std::vector<std::string> GuidanceEvents(const std::vector<std::string>& events)
{
    // If the guidance did not begin, find returns the end and the result is empty, so the
    // comparison fails plainly.
    auto from = std::find(events.begin(), events.end(), "+" + kRemove);
    return {from, events.end()};
}

// Makes the drive reappear during the first countdown tick and go again
// `ticksWithDrive` ticks later.
class CountdownTest : public WorkerTest {
protected:
    // With ticksWithDrive at 1 the drive appears in tick 1 and goes in tick 2; with 2 it goes in
    // tick 3. It is gone again before the countdown ends, so the next 500 ms poll still finds the
    // power off and PowerStep brings the drive back as usual.
    void DriveBackForTicks(int ticksWithDrive)
    {
        // The tick count lives inside the lambda and lasts from call to call, which is why the
        // lambda has to be mutable.
        onWait = [this, ticksWithDrive, ticks = 0](long long ms) mutable {
            if (ms != 1000)
                return;
            ++ticks;
            if (ticks == 1)
                WriteBytes(DrivePath("README.HTM"), kReadme);
            if (ticks == 1 + ticksWithDrive)
                fs::remove(DrivePath("README.HTM"));
        };
        answerAfterLongWait = 3; // the start after the cycle
    }
};

TEST_F(CountdownTest, WarnsWhileTheDriveIsBackAndCountsOnFromThree)
{
    DriveBackForTicks(1);

    EXPECT_EQ(Run(), WorkerOutcome::Succeeded);

    // Tick 1, under Count(4), brings the drive back, so kWarning takes the place of the count.
    // Tick 2 takes the drive away and Count(3) follows. The second spent on the warning does not
    // use up a count, hence five ticks instead of four.
    EXPECT_EQ(GuidanceEvents(events),
              (std::vector<std::string>{"+" + kRemove, "+" + Count(4), "-", "+" + kWarning, "-", "+" + Count(3), "-",
                                        "+" + Count(2), "-", "+" + Count(1), "-", "+" + kConnect, "+" + kSuccess,
                                        "ended", "+", "enable"}));
    EXPECT_EQ(host.Sleeps(), Waits({{8000, 8000, 500}, std::vector<long long>(5, 1000), {500, 8000}}));
    // Only the guidance's first and last lines stay.
    EXPECT_EQ(lines, (std::vector<std::string>{kErase, kCopy, kRemove, kConnect, kSuccess, ""}));
}

TEST_F(CountdownTest, WarningComesBackEverySecondTheDriveStaysWithoutAnswer)
{
    DriveBackForTicks(2);

    EXPECT_EQ(Run(), WorkerOutcome::Succeeded);

    // With the drive there for one more tick the warning is removed and added again rather than
    // left standing, and the countdown grows to six ticks.
    EXPECT_EQ(GuidanceEvents(events),
              (std::vector<std::string>{"+" + kRemove, "+" + Count(4), "-", "+" + kWarning, "-", "+" + kWarning, "-",
                                        "+" + Count(3), "-", "+" + Count(2), "-", "+" + Count(1), "-", "+" + kConnect,
                                        "+" + kSuccess, "ended", "+", "enable"}));
    EXPECT_EQ(host.Sleeps(), Waits({{8000, 8000, 500}, std::vector<long long>(6, 1000), {500, 8000}}));
}

TEST_F(WorkerTest, TargetAnsweringDuringTheCountdownDoesNotShortenIt)
{
    int ticks = 0;
    onWait = [&](long long ms) {
        // The answer comes in tick 2, under Count(3), yet Count(2) and Count(1) still have to run
        // their full second.
        if (ms == 1000 && ++ticks == 2)
            answers = true;
    };

    EXPECT_EQ(Run(), WorkerOutcome::Succeeded);

    EXPECT_EQ(GuidanceEvents(events),
              (std::vector<std::string>{"+" + kRemove, "+" + Count(4), "-", "+" + Count(3), "-", "+" + Count(2), "-",
                                        "+" + Count(1), "-", "+" + kConnect, "+" + kSuccess, "ended", "+", "enable"}));
    // The wait for the power ends at its first test.
    EXPECT_EQ(host.Sleeps(), (std::vector<long long>{8000, 8000, 500, 1000, 1000, 1000, 1000}));
}

TEST_F(WorkerTest, TargetAnsweringBeforeThePowerIsRemovedSkipsTheCountdown)
{
    // The drive stays, so the first poll changes nothing and the second brings the answer. Neither
    // a count nor kConnect may appear then, since the power was not removed.
    userRemovesPower = false;
    int polls = 0;
    onWait = [&](long long ms) {
        if (ms == 500 && ++polls == 2)
            answers = true;
    };

    EXPECT_EQ(Run(), WorkerOutcome::Succeeded);

    EXPECT_EQ(lines, (std::vector<std::string>{kErase, kCopy, kRemove, kSuccess, ""}));
    EXPECT_EQ(host.Sleeps(), (std::vector<long long>{8000, 8000, 500, 500}));
}

TEST_F(WorkerTest, DriveBackWithoutMarkerIsNoStartAttempt)
{
    // Power-on removes STARTAPP.DEL and brings the image back, so the worker goes on to the second
    // copy at once. The start of that copy is the second 8000 ms wait, after the recovery's, which
    // is why answerAfterLongWait is 2 below.
    markerAfterPowerCycle = false;
    HideImage();
    imageBackAtPowerOn = true;
    answerAfterLongWait = 2;

    EXPECT_EQ(Run(), WorkerOutcome::Succeeded);

    // No 8000 ms start wait between the cycle and the second copy.
    EXPECT_EQ(host.Sleeps(), Waits({{3000, 8000}, kCycle, {8000}}));
    EXPECT_EQ(lines, (std::vector<std::string>{kErase, kCopy, kRetry, kRemove, kConnect, kCopy, kSuccess, ""}));
}

// Stops at the n-th wait of a run that passes every kind of wait: a failed
// copy, the recovery pause, the power cycle, the second copy and its start.
class WorkerStopTest : public WorkerTest, public ::testing::WithParamInterface<int> {};

TEST_P(WorkerStopTest, EndsAtTheWaitWithoutTouchingTheWindowAgain)
{
    const int stopAt = GetParam();
    HideImage();
    imageBackAtPowerOn = true;
    markerAfterPowerCycle = false;
    std::size_t eventsAtStop = 0;
    // The hook set below takes the place of the constructor's, so the device has to be called from
    // it, or the drive would stand still.
    auto device = [this](long long ms) { OnWait(ms); };
    host.OnSleep([&](std::chrono::milliseconds wait) {
        device(wait.count());
        // The current wait is already in the count, so stopAt 1 stops inside the first one. The
        // number of events is taken at that moment, so a later log line, removal, end notice or
        // enable would show as a difference.
        if (static_cast<int>(host.Sleeps().size()) == stopAt) {
            stop = true;
            eventsAtStop = events.size();
        }
    });

    // This holds for the ninth wait too, although the device does not answer there and the run
    // would otherwise end as Failed.
    EXPECT_EQ(Run(), WorkerOutcome::Stopped);

    EXPECT_EQ(static_cast<int>(host.Sleeps().size()), stopAt);
    EXPECT_EQ(events.size(), eventsAtStop);
    EXPECT_TRUE(enables.empty());
}

// 3000, 8000, 500, four ticks, 500, 8000: the full run has nine waits.
INSTANTIATE_TEST_SUITE_P(EveryWait, WorkerStopTest, ::testing::Range(1, 10));

TEST_F(WorkerTest, StopAtTheErasePollEndsWithoutTheErrorLine)
{
    fs::remove(DrivePath("FIRMWARE.BIN"));
    fs::create_directories(DrivePath("FIRMWARE.BIN") / "inner");
    // The first poll sets the flag, so one wait of 100 ms is recorded instead of the 300 of the
    // full time limit.
    onWait = [this](long long) { stop = true; };

    EXPECT_EQ(Run(), WorkerOutcome::Stopped);

    EXPECT_EQ(host.Sleeps(), std::vector<long long>{100});
    EXPECT_EQ(lines, std::vector<std::string>{kErase});
    EXPECT_TRUE(enables.empty());
}

// A stop that comes while a step's line is on its way to the window (the
// window closing) is seen before the step reaches the drive.
TEST_F(WorkerTest, StopAnnouncedWithAStepsLineKeepsTheStepOffTheDrive)
{
    // Kept so that the second pass can start from the same old image as the first.
    const std::vector<char> oldImage = ReadBytes(DrivePath("FIRMWARE.BIN"));
    struct Case {
        std::string line;
        bool oldImageLeft;
    };
    // At kErase the old image must still be there. At kCopy the erase is already done, so the
    // drive holds no FIRMWARE.BIN, neither the old one nor the new one.
    for (const Case& c : {Case{kErase, true}, Case{kCopy, false}}) {
        SCOPED_TRACE(c.line);
        WriteBytes(DrivePath("FIRMWARE.BIN"), oldImage);
        // Both passes share one fixture, so the flag and the lines are reset. Waits, probes and
        // enables are not, and have to stay empty over both passes.
        stop = false;
        lines.clear();
        // The hook runs inside appendLog, so the flag is set before the worker gets back to the
        // step it has just announced.
        onLog = [this, &c](const std::string& text) {
            if (text == c.line)
                stop = true;
        };

        EXPECT_EQ(Run(), WorkerOutcome::Stopped);

        EXPECT_EQ(lines.back(), c.line);
        EXPECT_EQ(OnDrive("FIRMWARE.BIN"), c.oldImageLeft);
        EXPECT_TRUE(OnDrive("STARTAPP.DEL"));
        EXPECT_TRUE(host.Sleeps().empty());
        EXPECT_EQ(probes, 0);
        EXPECT_TRUE(enables.empty());
    }
}

// The device is told to start only on exactly the image: what the drive holds
// when the start would come decides, read back from the drive.
class WorkerStartRefusalTest;

struct StartRefusalRow {
    const char* name;
    std::function<void(WorkerStartRefusalTest&)> prepare; // sets the scene before the run
    std::vector<std::string> log;
    std::vector<long long> waits;
};

// The using-declarations make these protected members public, because BlockTheCopy and the lambdas
// in the rows are not members of the fixture.
class WorkerStartRefusalTest : public WorkerTest, public ::testing::WithParamInterface<StartRefusalRow> {
public:
    using WorkerTest::DrivePath;
    using WorkerTest::kImage;
    using WorkerTest::onLog;
    using WorkerTest::onWait;
};

void PrintTo(const StartRefusalRow& row, std::ostream* out)
{
    *out << row.name;
}

TEST_P(WorkerStartRefusalTest, KeepsTheBootloaderAndSaysWhy)
{
    GetParam().prepare(*this);

    EXPECT_EQ(Run(), WorkerOutcome::Failed);

    EXPECT_EQ(lines, GetParam().log);
    EXPECT_EQ(host.Sleeps(), GetParam().waits);
    // The power cycle brings the marker back in these runs, so finding it at the end shows that
    // the start after the cycle was withheld.
    EXPECT_TRUE(OnDrive("STARTAPP.DEL")) << "the device was told to start";
    EXPECT_EQ(enables, std::vector<bool>{true});
    EXPECT_EQ(ReadBytes(image), kImage);
}

// Blocks FIRMWARE.BIN with a folder once the copy is announced, so that
// every copy attempt fails.
void BlockTheCopy(WorkerStartRefusalTest& t)
{
    // Waiting for kCopy lets the erase finish first; an earlier folder would hold up the erase
    // instead. Nothing removes the folder afterwards, so it is still there after the power cycle
    // and leads to the mismatch.
    t.onLog = [&t](const std::string& text) {
        if (text == kCopy)
            fs::create_directories(t.DrivePath("FIRMWARE.BIN") / "inner");
    };
}

// The waits of these rows end with kCycle, where a start would have added another 8000. The
// refusal goes directly to kFailure, without a further copy.
INSTANTIATE_TEST_SUITE_P(EveryReason, WorkerStartRefusalTest,
                         ::testing::Values(
                             // Both copies failed; the drive is back after the power cycle with
                             // STARTAPP.DEL, which used to be deleted over no image at all.
                             StartRefusalRow{"NoImageAfterFailedCopies",
                                             [](WorkerStartRefusalTest& t) { BlockTheCopy(t); },
                                             {kErase, kCopy, kRetry, kRemove, kConnect, kMismatch, kFailure, ""},
                                             Waits({{3000, 8000}, kCycle})},
                             // The copy worked, but by the start after the power cycle the drive
                             // holds other bytes of the same length.
                             StartRefusalRow{"ImageChangedOnTheDrive",
                                             [](WorkerStartRefusalTest& t) {
                                                 // By the countdown the copy is done and the start
                                                 // after the power cycle is still to come. The hook
                                                 // runs at all four ticks but begins with kImage each
                                                 // time, so the same single bit is wrong at the end.
                                                 t.onWait = [&t](long long ms) {
                                                     if (ms != 1000)
                                                         return;
                                                     std::vector<char> bytes = t.kImage;
                                                     // Flips one bit at index 35000 of 70001. Length,
                                                     // beginning and end still agree, so a check of those
                                                     // alone would miss it.
                                                     bytes[bytes.size() / 2] ^= 1;
                                                     WriteBytes(t.DrivePath("FIRMWARE.BIN"), bytes);
                                                 };
                                             },
                                             {kErase, kCopy, kRemove, kConnect, kMismatch, kFailure, ""},
                                             Waits({{8000, 8000}, kCycle})},
                             // A drive that keeps only the first part of what was written.
                             StartRefusalRow{"ImageCutShortOnTheDrive",
                                             [](WorkerStartRefusalTest& t) {
                                                 t.onWait = [&t](long long ms) {
                                                     // Cuts 70001 bytes to 70000, and repeating it at
                                                     // later ticks changes nothing. What is left matches
                                                     // the image byte for byte, so the lengths have to be
                                                     // compared as well.
                                                     if (ms == 1000)
                                                         fs::resize_file(t.DrivePath("FIRMWARE.BIN"),
                                                                         t.kImage.size() - 1);
                                                 };
                                             },
                                             {kErase, kCopy, kRemove, kConnect, kMismatch, kFailure, ""},
                                             Waits({{8000, 8000}, kCycle})}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WorkerTest, ImageGoneBeforeTheStartIsReportedAsInaccessible)
{
    // Copied, not started; the user deletes the image during the power cycle.
    onWait = [this](long long ms) {
        // At later ticks the file is already gone and fs::remove just returns false. Without the
        // image there is nothing to compare the drive with, so the log names the missing file
        // instead of a mismatch.
        if (ms == 1000)
            fs::remove(image);
    };

    EXPECT_EQ(Run(), WorkerOutcome::Failed);

    EXPECT_EQ(lines, (std::vector<std::string>{kErase, kCopy, kRemove, kConnect,
                                               "Error: Cannot access " + image.string() + " file.", kFailure, ""}));
    EXPECT_TRUE(OnDrive("STARTAPP.DEL"));
}

// Several new devices answer: whichever it asks, the worker cannot tell
// whether that is the one it upgraded, so it claims nothing.
struct AmbiguityRow {
    const char* name;
    // Numbered from 1 like the fixture's field, and also the number of probes expected by the end.
    int ambiguousFromProbe;
    std::vector<std::string> log;
    std::vector<long long> waits;
};

void PrintTo(const AmbiguityRow& row, std::ostream* out)
{
    *out << row.name;
}

class WorkerAmbiguityTest : public WorkerTest, public ::testing::WithParamInterface<AmbiguityRow> {};

TEST_P(WorkerAmbiguityTest, EndsTheRunWithoutSuccess)
{
    const AmbiguityRow& row = GetParam();
    ambiguousFromProbe = row.ambiguousFromProbe;

    EXPECT_EQ(Run(), WorkerOutcome::Failed);

    EXPECT_EQ(lines, row.log);
    EXPECT_EQ(host.Sleeps(), row.waits);
    // Tells apart two rows with the same log and waits: probes 3 and 4 both come after 8000, 8000
    // and 500, with no wait between them.
    EXPECT_EQ(probes, row.ambiguousFromProbe) << "no device is asked after that";
    EXPECT_EQ(enables, std::vector<bool>{true});
    // The copy itself worked in these runs; what fails is the proof that the upgraded device is
    // the one that answers.
    EXPECT_TRUE(ImageOnDrive());
}

// The power goes at the first poll of the guidance, so probe 3 is that
// poll's, 4 the countdown's first tick and 5 its second: no count is left.
INSTANTIATE_TEST_SUITE_P(
    EveryProbe, WorkerAmbiguityTest,
    ::testing::Values(
        AmbiguityRow{"AtTheStart", 1, {kErase, kCopy, kAmbiguous, kFailure, ""}, {8000}},
        AmbiguityRow{"AtTheRecoverysFirstProbe", 2, {kErase, kCopy, kAmbiguous, kFailure, ""}, {8000, 8000}},
        AmbiguityRow{"WhileThePowerGoes", 3, {kErase, kCopy, kRemove, kAmbiguous, kFailure, ""}, {8000, 8000, 500}},
        AmbiguityRow{
            "AtTheCountdownsFirstTick", 4, {kErase, kCopy, kRemove, kAmbiguous, kFailure, ""}, {8000, 8000, 500}},
        AmbiguityRow{"AtTheCountdownsSecondTick",
                     5,
                     {kErase, kCopy, kRemove, kAmbiguous, kFailure, ""},
                     {8000, 8000, 500, 1000}}),
    [](const auto& info) { return std::string(info.param.name); });
struct ElsewhereRow {
    const char* name;
    bool flashLosesImage; // the drive comes back with another image
    WorkerOutcome outcome;
    std::vector<std::string> log;
    std::vector<long long> waits;
};

void PrintTo(const ElsewhereRow& row, std::ostream* out)
{
    *out << row.name;
}

// The power cycle brings the drive back at another folder (F) while the old
// one (E) stays behind, empty; another device's bootloader drive (D, first in
// search order) is listed all along. The host lists them as a desktop would.
class DriveComesBackElsewhereTest : public WorkerTest, public ::testing::WithParamInterface<ElsewhereRow> {
protected:
    // The base constructor has already filled E, so kReadme can be used here. D gets the same
    // kinds of files as a real bootloader drive, so a worker that took the first drive in the list
    // would change the wrong device.
    DriveComesBackElsewhereTest()
    {
        WriteBytes(other.Path() / "README.HTM", kReadme);
        WriteBytes(other.Path() / "FIRMWARE.BIN", kOtherImage);
        WriteBytes(other.Path() / "STARTAPP.DEL", {});
        host.SetDrives({Listed(other, "D"), Listed(drive, "E")});
        // README.HTM is gone before this runs, so moving the rest leaves E's folder empty.
        // Presence is tested first because the first start has deleted STARTAPP.DEL, and renaming
        // a missing file throws.
        onPowerGone = [this] {
            // The rest of the drive goes with the power; the device keeps it.
            for (const char* name : {"FIRMWARE.BIN", "STARTAPP.DEL", "OTHER.TXT"})
                if (OnDrive(name))
                    fs::rename(DrivePath(name), moved.Path() / name);
        };
        onPowerBack = [this] {
            // From here on DrivePath leads to F, so PowerStep writes README.HTM and STARTAPP.DEL
            // there, and the checks after the run look there too.
            at = moved.Path();
            // Overwrites the image that was just moved, so the marker returns beside a file that
            // is not the user's.
            if (GetParam().flashLosesImage)
                WriteBytes(DrivePath("FIRMWARE.BIN"), kOtherImage);
            // E stays in the list although its folder is empty, so being listed does not show that
            // the drive is back there.
            host.SetDrives({Listed(other, "D"), Listed(drive, "E"), Listed(moved, "F")});
        };
        // A worker that looks for the drive where it was would wait for the
        // power forever.
        onWait = [this, polls = 0](long long ms) mutable {
            // A run that finds the drive needs two of these polls. One that does not is ended at
            // the fiftieth, so it comes out as Stopped and fails the test instead of going on
            // forever.
            if (ms == 500 && ++polls == 50)
                stop = true;
        };
        answerAfterLongWait = 3; // the start after the cycle
    }

    // For drive and "E" this gives the same fields as the job in Run, so the listed drive agrees
    // with the one the worker was given.
    static HostDrive Listed(const TempDir& folder, const std::string& letter)
    {
        return HostDrive{folder.Path().string(), "ZIRBootload", 0, letter + ":\\", letter};
    }

    // Serves as D's image and as the one that replaces the user's in F. With 4096 bytes it cannot
    // match kImage.
    const std::vector<char> kOtherImage = PatternBytes(4096, 29);
    TempDir moved;
    TempDir other;
};

TEST_P(DriveComesBackElsewhereTest, IsFollowedAndNamedAsAtTheStart)
{
    const ElsewhereRow& row = GetParam();

    EXPECT_EQ(Run(), row.outcome);

    EXPECT_EQ(lines, row.log); // a mismatch names drive E, where the run began
    EXPECT_EQ(host.Sleeps(), row.waits);
    EXPECT_TRUE(fs::is_empty(drive.Path())) << "something was written to the folder left behind";
    EXPECT_EQ(ReadBytes(other.Path() / "FIRMWARE.BIN"), kOtherImage) << "the other device's drive was touched";
    EXPECT_TRUE(fs::exists(other.Path() / "STARTAPP.DEL"));
    // `at` points to F by now, so this looks at the folder the drive came back in, not at the one
    // in the job.
    EXPECT_EQ(ImageOnDrive(), !row.flashLosesImage);
    // Only an image verified in the new folder may be started.
    EXPECT_EQ(OnDrive("STARTAPP.DEL"), row.flashLosesImage);
}

// ImageKept has a third 8000 for the start in F. ImageLost ends with kCycle because the mismatch
// is found before a start is tried.
INSTANTIATE_TEST_SUITE_P(AfterThePowerCycle, DriveComesBackElsewhereTest,
                         ::testing::Values(ElsewhereRow{"ImageKept",
                                                        false,
                                                        WorkerOutcome::Succeeded,
                                                        {kErase, kCopy, kRemove, kConnect, kSuccess, ""},
                                                        Waits({{8000, 8000}, kCycle, {8000}})},
                                           ElsewhereRow{"ImageLost",
                                                        true,
                                                        WorkerOutcome::Failed,
                                                        {kErase, kCopy, kRemove, kConnect, kMismatch, kFailure, ""},
                                                        Waits({{8000, 8000}, kCycle})}),
                         [](const ::testing::TestParamInfo<ElsewhereRow>& info) {
                             // The row's name replaces the running number GoogleTest would give,
                             // so a single path can be picked by name in a filter.
                             return std::string(info.param.name);
                         });

} // namespace
