// How the Upgrade command records its end: every path that decides, and the
// worker's outcome, with the real window against simulated devices; and the
// entry each command that reached a device leaves in the record of upgrades.
#include "app/UpgradeOutcome.h"
#include "firmware/Sha256.h"
#include "record/UpgradeRecorder.h"
#include "sim/SimulatedDevice.h"
#include "sim/SimulatedTarget.h"
#include "support/UpgradeFixture.h"

#include <QTest>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

// The outcomes are compared by these names, so a failing test prints "Refused" against "Failed"
// and not two bare numbers. The switch has no default, which lets a compiler that checks enum
// switches point out an enumerator added later.
const char* Name(UpgradeOutcome outcome)
{
    switch (outcome) {
    case UpgradeOutcome::None:
        return "None";
    case UpgradeOutcome::Running:
        return "Running";
    case UpgradeOutcome::NoDevice:
        return "NoDevice";
    case UpgradeOutcome::Refused:
        return "Refused";
    case UpgradeOutcome::Failed:
        return "Failed";
    case UpgradeOutcome::Succeeded:
        return "Succeeded";
    case UpgradeOutcome::Stopped:
        return "Stopped";
    }
    // Reached only by a value outside the cases above.
    return "?";
}

using Bench = std::function<std::shared_ptr<void>(const fs::path& hostDir)>;

// Attaches a simulated device to the host folder for as long as the returned pointer lives. The
// shared_ptr<void> hides the type, so each Bench can return a different kind of device, yet it
// still runs the right destructor. A fault that ApplyFault turns down fails the test by name, but
// the device is built all the same.
std::shared_ptr<void> Device(const fs::path& hostDir, SimulatedDevice::Start start,
                             const std::vector<std::string>& faults = {}, const ImageSpec& installed = kInstalled)
{
    SimulatedDevice::Options options;
    options.friendlyName = "ZIR Virtual Port (COM5)";
    options.driveLetter = 'E';
    options.installed = installed;
    options.timeScale = 0.01;
    options.start = start;
    for (const std::string& fault : faults)
        EXPECT_TRUE(SimulatedDevice::ApplyFault(fault, options)) << fault;
    return std::make_shared<SimulatedDevice>(hostDir, options);
}

Bench Running(const std::vector<std::string>& faults = {})
{
    // The faults are captured by value: the lambda runs inside the test body, long after the list
    // given to Running() is gone.
    return [faults](const fs::path& d) { return Device(d, SimulatedDevice::Start::Application, faults); };
}

Bench InBootloader(const std::vector<std::string>& faults = {})
{
    return [faults](const fs::path& d) { return Device(d, SimulatedDevice::Start::Bootloader, faults); };
}

Bench Kz1()
{
    // Only the family and the size differ from kInstalled. The family is what the WrongFamily case
    // rests on: the chosen image is of family "KZ/JT", so the command is expected to refuse even
    // though the comparison's answer would be OK.
    ImageSpec kz1 = kInstalled;
    kz1.family = FirmwareInfoBlock::kKz1Family;
    kz1.size = 24576;
    return [kz1](const fs::path& d) { return Device(d, SimulatedDevice::Start::Application, {}, kz1); };
}

// A port that answers and resets, but no drive ever comes.
Bench PortOnly()
{
    return [](const fs::path& d) -> std::shared_ptr<void> {
        FirmwareInfoBlock block;
        const std::vector<std::uint8_t> bytes = BuildImage(kInstalled);
        // The target answers with the head of a built image, its first kSize bytes. copy_n checks
        // no length, so the image must be at least that long.
        std::copy_n(bytes.begin(), FirmwareInfoBlock::kSize, block.bytes.begin());
        return std::make_shared<SimulatedTarget>(d, "ZIR Virtual Port (COM5)", block);
    };
}

Bench Nothing()
{
    // An empty pointer is enough, as the tests only hold what a bench returns and never look into
    // it.
    return [](const fs::path&) { return std::shared_ptr<void>(); };
}

struct OutcomeCase;
// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of
// OutcomeCase; without it a failing case would be printed as raw bytes.
void PrintTo(const OutcomeCase& c, std::ostream* os);

// An aggregate filled in member order. A list that stops before the last member leaves `recorded`
// null, which the test reads as "no entry expected", so each case should spell out all six values.
struct OutcomeCase {
    const char* name;
    Bench bench;
    bool imageChosen = true;
    int answer = kIdOk;
    UpgradeOutcome expected;
    const char* recorded; // the entry's outcome; none: the command reached no device
};

class OutcomeFixture : public UpgradeFixture {
protected:
    // The recorder is a member and thus fully built when this body hands its address to the
    // dialog.
    OutcomeFixture() : UpgradeFixture(0.05) { dlg.SetRecorder(&recorder); }

    // Reads the entries back through an UpgradeRecord of its own on the recorder's folder. A read
    // that fails is reported here and gives an empty list, so callers need no check of their own.
    std::vector<json> Recorded()
    {
        std::string error;
        const auto entries = record::UpgradeRecord(recordDir.Path()).Entries(error);
        EXPECT_TRUE(entries) << error;
        return entries.value_or(std::vector<json>{});
    }

    // The order of these three members matters: the recorder takes its path from recordDir and its
    // callback writes to troubles, so both must be built before it and destroyed after it.
    TempDir recordDir;
    std::vector<std::string> troubles;
    record::UpgradeRecorder recorder{recordDir.Path(), "upgrade_command_tests", "1.0.2",
                                     [this](const std::string& t) { troubles.push_back(t); }};

    // Runs the command and waits for its record, worker included.
    void Upgrade()
    {
        // OnUpgrade may return while a worker still runs, with the outcome at Running. qWaitFor
        // keeps processing events meanwhile, for up to 60 seconds. A timeout leaves only this
        // helper; the calling test goes on to its own checks.
        dlg.OnUpgrade();
        ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.LastUpgrade() != UpgradeOutcome::Running; }, 60000))
            << "the command never recorded its end";
    }
};

void PrintTo(const OutcomeCase& c, std::ostream* os)
{
    *os << c.name;
}

// The parameter comes in through WithParamInterface because the fixture already has its gtest
// base, and the tests without parameters share that fixture.
class UpgradeOutcomeTest : public OutcomeFixture, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(UpgradeOutcomeTest, CommandRecordsHowItEnded)
{
    const OutcomeCase& c = GetParam();
    EXPECT_EQ(dlg.LastUpgrade(), UpgradeOutcome::None);
    // Held to the end of the test: dropping the pointer would take the device off the bench.
    const std::shared_ptr<void> device = c.bench(dir.Path());
    ui.portAnswers = {0};
    // The answers are set before the command starts, since it asks for them while it runs; nullopt
    // is the answer that picks no file.
    ui.fileAnswers = {c.imageChosen ? std::optional<std::string>(image.string()) : std::nullopt};
    ui.compareAnswers = {c.answer};
    Upgrade();
    EXPECT_STREQ(Name(dlg.LastUpgrade()), Name(c.expected));

    const std::vector<json> entries = Recorded();
    // gtest evaluates the streamed message only when the check fails, so front() is never called
    // on an empty list.
    EXPECT_TRUE(troubles.empty()) << troubles.front();
    if (!c.recorded) {
        EXPECT_TRUE(entries.empty());
        return;
    }
    ASSERT_EQ(entries.size(), 1u);
    const json& entry = entries[0];
    EXPECT_EQ(entry["outcome"], c.recorded);
    EXPECT_EQ(Journal(entry), Shown()) << entry.dump(2);
    EXPECT_EQ(entry["program"], "upgrade_command_tests");
    EXPECT_EQ(entry["version"], "1.0.2");
    EXPECT_TRUE(entry["start"].get<std::string>().ends_with("Z"));
    // An offset written like "+02:00" has six characters. Only the length is checked, so the test
    // holds in any time zone.
    EXPECT_EQ(entry["utcOffset"].get<std::string>().size(), 6u);
    // An entry names the device by its port or else by its drive; with no device found it has
    // neither.
    if (entry.contains("port")) {
        EXPECT_EQ(entry["port"]["name"], "ZIR Virtual Port (COM5)");
    } else if (c.expected == UpgradeOutcome::NoDevice) {
        EXPECT_FALSE(entry.contains("drive"));
    } else {
        EXPECT_NE(entry["drive"].value("name", ""), "");
    }
    // The device as the comparison showed it, before anything was changed.
    for (const std::string& e : Taken())
        if (e.starts_with("[compare] ")) {
            // Compared with the end of the event's text: a bar, then version, CRC and time stamp
            // with single spaces between. Cases that never came to the comparison skip this.
            const json& before = entry["before"];
            EXPECT_TRUE(e.ends_with(" | " + before["version"].get<std::string>() + " " +
                                    before["crc"].get<std::string>() + " " + before["timestamp"].get<std::string>()))
                << e << "\n"
                << before.dump();
        }
    // An image that was chosen is recorded even when the command was then refused or failed.
    // DriveNoImage and NothingAttached are the cases this condition leaves out.
    if (c.imageChosen && c.expected != UpgradeOutcome::NoDevice) {
        ASSERT_TRUE(entry.contains("image")) << entry.dump(2);
        EXPECT_EQ(entry["image"]["file"], image.filename().string());
        EXPECT_EQ(entry["image"]["size"], fs::file_size(image));
        EXPECT_EQ(entry["image"]["version"], "2.1.0.7");
        EXPECT_EQ(entry["image"]["family"], "KZ/JT");
        EXPECT_EQ(entry["image"]["sha256"], *Sha256OfFile(image));
    }
}

// The last argument turns each case's name into part of the test's name, where gtest accepts only
// letters, digits and underscores, and no name twice.
INSTANTIATE_TEST_SUITE_P(
    Paths, UpgradeOutcomeTest,
    ::testing::Values(OutcomeCase{"SerialUpgraded", Running(), true, kIdOk, UpgradeOutcome::Succeeded, "succeeded"},
                      OutcomeCase{"DriveUpgraded", InBootloader(), true, kIdOk, UpgradeOutcome::Succeeded, "succeeded"},
                      OutcomeCase{"NothingAttached", Nothing(), true, kIdOk, UpgradeOutcome::NoDevice, "no-device"},
                      // No image: the device was never asked.
                      OutcomeCase{"SerialNoImage", Running(), false, kIdOk, UpgradeOutcome::Refused, nullptr},
                      OutcomeCase{"DriveNoImage", InBootloader(), false, kIdOk, UpgradeOutcome::Refused, "refused"},
                      OutcomeCase{"SerialAnswerNo", Running(), true, kIdCancel, UpgradeOutcome::Refused, "refused"},
                      OutcomeCase{"DriveAnswerNo", InBootloader(), true, kIdCancel, UpgradeOutcome::Refused, "refused"},
                      OutcomeCase{"WrongFamily", Kz1(), true, kIdOk, UpgradeOutcome::Refused, "refused"},
                      OutcomeCase{"SilentDevice", Running({"silent"}), true, kIdOk, UpgradeOutcome::Failed, "failed"},
                      OutcomeCase{"NoDriveAfterTheReset", PortOnly(), true, kIdOk, UpgradeOutcome::Failed, "failed"},
                      OutcomeCase{"WriteProtectedDrive", InBootloader({"write-protected"}), true, kIdOk,
                                  UpgradeOutcome::Failed, "failed"}),
    [](const ::testing::TestParamInfo<OutcomeCase>& info) { return std::string(info.param.name); });

using UpgradeOutcomeRecordTest = OutcomeFixture;

// Whoever waits for the record has seen every line of the worker: it comes
// after the closing empty line.
TEST_F(UpgradeOutcomeRecordTest, WorkerRecordsAfterItsLastLine)
{
    const std::shared_ptr<void> device = InBootloader()(dir.Path());
    std::vector<UpgradeOutcome> atLines;
    // Notes the outcome at the moment each line arrives. The hook stays in place for the second
    // command below, whose lines join the list only after it was checked.
    onLine = [&](const std::string&) { atLines.push_back(dlg.LastUpgrade()); };
    ui.fileAnswers = {image.string()};
    ui.compareAnswers = {kIdOk};
    Upgrade();
    EXPECT_EQ(LogLines().back(), "");
    ASSERT_FALSE(atLines.empty());
    EXPECT_TRUE(
        std::all_of(atLines.begin(), atLines.end(), [](UpgradeOutcome o) { return o == UpgradeOutcome::Running; }));
    EXPECT_STREQ(Name(dlg.LastUpgrade()), "Succeeded");

    // The next command's record replaces it.
    ui.portAnswers = {0};
    ui.fileAnswers = {image.string()};
    ui.compareAnswers = {kIdCancel};
    // Lets the second command start without a file name held over from the first.
    dlg.m_fileName.clear();
    Upgrade();
    EXPECT_STREQ(Name(dlg.LastUpgrade()), "Refused");
}

// However far the command had come, and whatever its path had decided by
// then: the window's close is its end, in the record as in LastUpgrade.
TEST_F(UpgradeOutcomeRecordTest, ClosedDuringTheCommandOrItsWorkerIsStopped)
{
    using namespace std::chrono_literals;
    enum class Where { AfterTheReset, InTheWorker, InTheComparison, InTheFailureBox };
    const struct {
        const char* name;
        Where where;
        std::vector<std::string> faults;
    } cases[] = {
        {"during the wait after the reset", Where::AfterTheReset, {}},
        {"during the worker", Where::InTheWorker, {"no-restart"}},
        // Answered Yes, but the window went meanwhile.
        {"during the comparison", Where::InTheComparison, {}},
        {"during the box that tells the device did not answer", Where::InTheFailureBox, {"silent"}},
    };
    // A closed window has ended for good, so each case gets its own window, device, folder and
    // recorder; the fixture's host and ui are shared and are put back at the end of the loop.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir bench;
        host.UseDirectory(bench.Path());
        std::filesystem::create_directories(bench / "pc");
        const std::shared_ptr<void> device = Device(bench.Path(), SimulatedDevice::Start::Application, c.faults);
        QtKelUpgraderDlg window{host, ui};
        TempDir records;
        record::UpgradeRecorder closedRecorder(records.Path(), "upgrade_command_tests", "1.0.2", nullptr);
        window.SetRecorder(&closedRecorder);
        std::vector<std::string> lines;
        ui.portAnswers = {0};
        ui.fileAnswers = {image.string()};
        ui.compareAnswers = {kIdOk};
        // The wait after the reset is recognised by its requested length of 8000 ms. If that
        // length changes in the program, the close never happens and this case fails. The close is
        // queued, so it runs from the event loop and not inside the sleep hook.
        onSleep = [&](std::chrono::milliseconds d) {
            if (d == 8000ms && c.where == Where::AfterTheReset)
                QMetaObject::invokeMethod(
                    &window, [&window] { window.close(); }, Qt::QueuedConnection);
        };
        // Here the close is immediate: it has to be done before the box returns its answer, or the
        // command would go on with the window still open.
        ui.onEvent = [&](const std::string& e) {
            if ((c.where == Where::InTheComparison && e.starts_with("[compare]")) ||
                (c.where == Where::InTheFailureBox && e.starts_with("[box]")))
                window.close();
        };
        // With no receiver object the lambda runs in the emitting thread, at the moment of the
        // signal, so `lines` keeps the order in which they were emitted.
        QObject::connect(&window, &QtKelUpgraderDlg::LogLineAdded, [&](const QString& line) {
            lines.push_back(line.toStdString());
            if (c.where == Where::InTheWorker && line == "Please remove power from the device.")
                QMetaObject::invokeMethod(
                    &window, [&window] { window.close(); }, Qt::QueuedConnection);
        });
        window.show();
        window.OnUpgrade();
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.LastUpgrade() != UpgradeOutcome::Running; }, 60000));
        EXPECT_TRUE(window.HasEnded());
        EXPECT_STREQ(Name(window.LastUpgrade()), "Stopped");
        // The entry ends where the window did: closed, with the lines it showed.
        std::string error;
        const auto entries = record::UpgradeRecord(records.Path()).Entries(error);
        ASSERT_TRUE(entries) << error;
        ASSERT_EQ(entries->size(), 1u);
        // The record's word is "closed" where LastUpgrade says Stopped.
        EXPECT_EQ(entries->at(0)["outcome"], "closed");
        std::vector<std::string> recorded;
        // The log can hold items other than lines; only lines are compared, in number, text and
        // order.
        for (const json& item : entries->at(0)["log"])
            if (item.contains("line"))
                recorded.push_back(item["line"]);
        EXPECT_EQ(recorded, lines);
        // Both hooks refer to this round's locals, which end with the loop body, while host and ui
        // live on.
        onSleep = nullptr;
        ui.onEvent = nullptr;
        // This flag is not part of the window, so a new window does not reset it; the next case
        // has to start as the first did.
        g_firstSearch = true;
    }
}

} // namespace
