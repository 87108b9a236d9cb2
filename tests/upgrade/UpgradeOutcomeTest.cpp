// How the Upgrade command records its end: every path that decides, and the
// worker's outcome, with the real window against simulated devices.
#include "app/UpgradeOutcome.h"
#include "sim/SimulatedDevice.h"
#include "sim/SimulatedTarget.h"
#include "support/UpgradeFixture.h"

#include <QTest>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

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
    return "?";
}

using Bench = std::function<std::shared_ptr<void>(const fs::path& hostDir)>;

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
    return [faults](const fs::path& d) { return Device(d, SimulatedDevice::Start::Application, faults); };
}

Bench InBootloader(const std::vector<std::string>& faults = {})
{
    return [faults](const fs::path& d) { return Device(d, SimulatedDevice::Start::Bootloader, faults); };
}

Bench Kz1()
{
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
        std::copy_n(bytes.begin(), FirmwareInfoBlock::kSize, block.bytes.begin());
        return std::make_shared<SimulatedTarget>(d, "ZIR Virtual Port (COM5)", block);
    };
}

Bench Nothing()
{
    return [](const fs::path&) { return std::shared_ptr<void>(); };
}

struct OutcomeCase;
void PrintTo(const OutcomeCase& c, std::ostream* os);

struct OutcomeCase {
    const char* name;
    Bench bench;
    bool imageChosen = true;
    int answer = kIdOk;
    UpgradeOutcome expected;
};

class OutcomeFixture : public UpgradeFixture {
protected:
    OutcomeFixture() : UpgradeFixture(0.05) {}

    // Runs the command and waits for its record, worker included.
    void Upgrade()
    {
        dlg.OnUpgrade();
        ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.LastUpgrade() != UpgradeOutcome::Running; }, 60000))
            << "the command never recorded its end";
    }
};

void PrintTo(const OutcomeCase& c, std::ostream* os)
{
    *os << c.name;
}

class UpgradeOutcomeTest : public OutcomeFixture, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(UpgradeOutcomeTest, CommandRecordsHowItEnded)
{
    const OutcomeCase& c = GetParam();
    EXPECT_EQ(dlg.LastUpgrade(), UpgradeOutcome::None);
    const std::shared_ptr<void> device = c.bench(dir.Path());
    ui.portAnswers = {0};
    ui.fileAnswers = {c.imageChosen ? std::optional<std::string>(image.string()) : std::nullopt};
    ui.compareAnswers = {c.answer};
    Upgrade();
    EXPECT_STREQ(Name(dlg.LastUpgrade()), Name(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Paths, UpgradeOutcomeTest,
    ::testing::Values(OutcomeCase{"SerialUpgraded", Running(), true, kIdOk, UpgradeOutcome::Succeeded},
                      OutcomeCase{"DriveUpgraded", InBootloader(), true, kIdOk, UpgradeOutcome::Succeeded},
                      OutcomeCase{"NothingAttached", Nothing(), true, kIdOk, UpgradeOutcome::NoDevice},
                      OutcomeCase{"SerialNoImage", Running(), false, kIdOk, UpgradeOutcome::Refused},
                      OutcomeCase{"DriveNoImage", InBootloader(), false, kIdOk, UpgradeOutcome::Refused},
                      OutcomeCase{"SerialAnswerNo", Running(), true, kIdCancel, UpgradeOutcome::Refused},
                      OutcomeCase{"DriveAnswerNo", InBootloader(), true, kIdCancel, UpgradeOutcome::Refused},
                      OutcomeCase{"WrongFamily", Kz1(), true, kIdOk, UpgradeOutcome::Refused},
                      OutcomeCase{"SilentDevice", Running({"silent"}), true, kIdOk, UpgradeOutcome::Failed},
                      OutcomeCase{"NoDriveAfterTheReset", PortOnly(), true, kIdOk, UpgradeOutcome::Failed},
                      OutcomeCase{"WriteProtectedDrive", InBootloader({"write-protected"}), true, kIdOk,
                                  UpgradeOutcome::Failed}),
    [](const ::testing::TestParamInfo<OutcomeCase>& info) { return std::string(info.param.name); });

using UpgradeOutcomeRecordTest = OutcomeFixture;

// Whoever waits for the record has seen every line of the worker: it comes
// after the closing empty line.
TEST_F(UpgradeOutcomeRecordTest, WorkerRecordsAfterItsLastLine)
{
    const std::shared_ptr<void> device = InBootloader()(dir.Path());
    std::vector<UpgradeOutcome> atLines;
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
    dlg.m_fileName.clear();
    Upgrade();
    EXPECT_STREQ(Name(dlg.LastUpgrade()), "Refused");
}

TEST_F(UpgradeOutcomeRecordTest, ClosedDuringTheCommandOrItsWorkerIsStopped)
{
    using namespace std::chrono_literals;
    for (const bool duringWorker : {false, true}) {
        SCOPED_TRACE(duringWorker ? "during the worker" : "during the wait after the reset");
        TempDir bench;
        host.UseDirectory(bench.Path());
        std::filesystem::create_directories(bench / "pc");
        const std::shared_ptr<void> device =
            duringWorker ? Device(bench.Path(), SimulatedDevice::Start::Application, {"no-restart"})
                         : Device(bench.Path(), SimulatedDevice::Start::Application);
        QtKelUpgraderDlg window{host, ui};
        ui.portAnswers = {0};
        ui.fileAnswers = {image.string()};
        ui.compareAnswers = {kIdOk};
        onSleep = [&](std::chrono::milliseconds d) {
            if (d == 8000ms && !duringWorker)
                QMetaObject::invokeMethod(
                    &window, [&window] { window.close(); }, Qt::QueuedConnection);
        };
        QObject::connect(&window, &QtKelUpgraderDlg::LogLineAdded, [&](const QString& line) {
            if (duringWorker && line == "Please remove power from the device.")
                QMetaObject::invokeMethod(
                    &window, [&window] { window.close(); }, Qt::QueuedConnection);
        });
        window.show();
        window.OnUpgrade();
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.LastUpgrade() != UpgradeOutcome::Running; }, 60000));
        EXPECT_TRUE(window.HasEnded());
        EXPECT_STREQ(Name(window.LastUpgrade()), "Stopped");
        onSleep = nullptr;
        g_firstSearch = true;
    }
}

} // namespace
