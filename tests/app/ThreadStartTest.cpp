// What the program does when the system refuses to start one of its
// threads: the upgrade worker and a serial link's writer.
#include "ThreadStartFault.h"
#include "device/TargetPort.h"
#include "device/TargetProtocol.h"
#include "sim/SimulatedDrive.h"
#include "sim/SimulatedHost.h"
#include "sim/SimulatedTarget.h"
#include "support/FileBytes.h"
#include "support/UpgradeFixture.h"

#include <QTest>

#include <unistd.h>

#include <climits>

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using Events = UpgradeFixture::Events;
using Bytes = std::vector<std::uint8_t>;

FirmwareInfoBlock BlockOf(const ImageSpec& recipe)
{
    FirmwareInfoBlock block;
    const Bytes bytes = BuildImage(recipe);
    std::copy_n(bytes.begin(), FirmwareInfoBlock::kSize, block.bytes.begin());
    return block;
}

class ThreadStartTest : public UpgradeFixture {
protected:
    ThreadStartTest() : UpgradeFixture(0.05) {}
    void TearDown() override
    {
        DisarmThreadStartFailures();
        UpgradeFixture::TearDown();
    }
};

// The drive path up to the confirmation, with the worker's start refused:
// the command reports it and gives the commands back; the drive is as the
// bootloader left it. The next Upgrade starts the worker as usual.
TEST_F(ThreadStartTest, UpgradeWorkerThatCannotStartLeavesTheDriveAlone)
{
    SimulatedDrive drive(dir.Path(), 'E', SimulatedDrive::Bootloader(kInstalled));
    drive.Attach();
    const fs::path firmware = drive.Root() / "FIRMWARE.BIN";
    const Bytes installed = FileBytes(firmware);
    ASSERT_FALSE(installed.empty());
    ASSERT_TRUE(fs::exists(drive.Root() / "STARTAPP.DEL"));

    ui.fileAnswers = {image.string()};
    ui.compareAnswers = {kIdOk, kIdOk};
    int comparisons = 0;
    // The comparison is the command's last dialog: the next thread the UI
    // thread starts is the worker's.
    ui.onEvent = [&](const std::string& e) {
        Add(e);
        if (e.rfind("[compare]", 0) == 0 && ++comparisons == 1)
            FailNextThreadStarts(1);
    };
    dlg.OnUpgrade();
    EXPECT_EQ(DisarmThreadStartFailures(), 0) << "the worker's start was never refused";
    const Events lines = LogLines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(Events(lines.end() - 3, lines.end()),
              (Events{"Upgrading device mapped to drive E:\\", "Error: Cannot start the upgrade.", ""}));
    EXPECT_TRUE(CommandsEnabled());
    EXPECT_FALSE(dlg.WorkerRunning());
    EXPECT_EQ(FileBytes(firmware), installed);
    EXPECT_TRUE(fs::exists(drive.Root() / "STARTAPP.DEL"));

    Clear();
    dlg.OnUpgrade();
    EXPECT_TRUE(dlg.WorkerRunning());
    EXPECT_TRUE(CommandsDisabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return LogLines().back() == "Upgrading with KZ_2_1_0_7.BIN."; }, 10000));
    dlg.close(); // no device restarts: closing is the way out of the power-cycle waits
    EXPECT_FALSE(dlg.WorkerRunning());
}

// The descriptors of this process that are open on `device`.
int DescriptorsOn(const std::string& device)
{
    const std::string wanted = fs::canonical(device).string();
    int count = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc/self/fd")) {
        char target[PATH_MAX];
        const ssize_t length = ::readlink(entry.path().c_str(), target, sizeof target - 1);
        if (length > 0 && std::string(target, static_cast<std::size_t>(length)) == wanted)
            ++count;
    }
    return count;
}

class WriterStartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_txPending = 0;
        g_kz1Target = false;
    }
    void TearDown() override { DisarmThreadStartFailures(); }

    TempDir dir;
    // The program's 100 ms wait for an answer lasts 300 ms, so a target
    // that was asked has answered before the reads begin.
    SimulatedHost host{dir.Path(), 1.0, 300ms};
    SimulatedTarget target{dir.Path(), "ZIR Virtual Port (COM5)", BlockOf(kInstalled)};
};

// Without its writer no frame would ever leave, so the link stays closed and
// lets go of the port: the caller sees a port that did not open.
TEST_F(WriterStartTest, LinkWithoutAWriterStaysClosedAndLetsGoOfThePort)
{
    // The simulated target may hold the terminal open itself.
    const int targetsOwn = DescriptorsOn(target.DevicePath());
    {
        TargetPort link;
        FailNextThreadStarts(1);
        link.OpenPort(target.DevicePath(), kTargetBaud);
        EXPECT_EQ(DisarmThreadStartFailures(), 0) << "the writer's start was never refused";
        EXPECT_FALSE(link.IsOpen());
        EXPECT_EQ(DescriptorsOn(target.DevicePath()), targetsOwn);
        EXPECT_EQ(link.ReadAvailable(nullptr, 0), -2);
        EXPECT_TRUE(link.QueueFrame(kResetFrame.data(), kResetFrame.size()));
    }
    // A frame that went out would come before the next link's.
    {
        TargetPort link;
        link.OpenPort(target.DevicePath(), kTargetBaud);
        ASSERT_TRUE(link.IsOpen());
        ASSERT_TRUE(link.QueueFrame(kInfoRequestFrame.data(), kInfoRequestFrame.size()));
        ASSERT_TRUE(target.WaitForReceived(kInfoRequestFrame.size(), 10s));
        link.ClosePort();
    }
    EXPECT_EQ(target.Received(), Bytes(kInfoRequestFrame.begin(), kInfoRequestFrame.end()));
    EXPECT_EQ(target.ResetCount(), 0);
}

TEST_F(WriterStartTest, QueryFailsWhileNoWriterStartsAndSucceedsOnceOneDoes)
{
    const VersionInfo before{"none", "none", "none"};
    VersionInfo info = before;
    FailNextThreadStarts(1);
    EXPECT_FALSE(QueryTargetInfo(host, target.DevicePath(), info));
    EXPECT_EQ(DisarmThreadStartFailures(), 0) << "the writer's start was never refused";
    EXPECT_EQ(info, before);

    EXPECT_TRUE(QueryTargetInfo(host, target.DevicePath(), info));
    EXPECT_EQ(info, (VersionInfo{"1.0.5.2", "0x1A2B", "Jan 15 2024 10:20:30"}));
    EXPECT_EQ(target.Received(), Bytes(kInfoRequestFrame.begin(), kInfoRequestFrame.end()));
}

} // namespace
