#include "upgrade/UpgradedTarget.h"

#include "TestBytes.h"
#include "device/TargetProtocol.h"
#include "sim/ImageBuilder.h"
#include "sim/SimulatedHost.h"
#include "sim/SimulatedTarget.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

namespace fs = std::filesystem;

namespace {

// The bench as the worker sees it: ports in a simulated host folder and the
// upgraded device's bootloader drive as a plain folder. The 100 ms answer
// wait lasts 300 ms, so the simulated targets answer on a loaded machine.
class UpgradedTargetTest : public ::testing::Test {
protected:
    UpgradedTargetTest() { fs::create_directories(Drive()); }

    fs::path Drive() const { return dir / "drive"; }
    void AttachDrive() { WriteBytes(Drive() / "README.HTM", PatternBytes(100)); }
    void DetachDrive() { fs::remove(Drive() / "README.HTM"); }

    std::unique_ptr<SimulatedTarget> Device(const std::string& port, std::uint8_t major)
    {
        ImageSpec recipe;
        recipe.version = {major, 0, 0, 1};
        const std::vector<std::uint8_t> image = BuildImage(recipe);
        FirmwareInfoBlock block;
        std::copy_n(image.begin(), FirmwareInfoBlock::kSize, block.bytes.begin());
        return std::make_unique<SimulatedTarget>(dir.Path(), port, block);
    }

    TempDir dir;
    SimulatedHost host{dir.Path(), 1.0, std::chrono::milliseconds(300)};
};

TEST_F(UpgradedTargetTest, PortsListedAtTheStartAreNeverAsked)
{
    const auto other = Device("ZIR A (COM3)", 9);
    AttachDrive();
    UpgradedTarget target(host, Drive().string());
    DetachDrive(); // the device restarts; its application is not up yet

    EXPECT_EQ(target.Probe(), TargetAnswer::None);
    EXPECT_TRUE(other->Received().empty());

    const auto upgraded = Device("ZIR B (COM7)", 2);
    EXPECT_EQ(target.Probe(), TargetAnswer::Answered);
    EXPECT_TRUE(other->Received().empty());
}

// Plugged in while the upgraded device was still in its bootloader: its
// port is new, but it cannot be the upgraded device's.
TEST_F(UpgradedTargetTest, PortThatAppearedWhileTheDriveWasThereIsAnotherDevices)
{
    AttachDrive();
    UpgradedTarget target(host, Drive().string());
    const auto newcomer = Device("ZIR C (COM9)", 9);

    EXPECT_EQ(target.Probe(), TargetAnswer::None);
    DetachDrive(); // the power is removed
    EXPECT_EQ(target.Probe(), TargetAnswer::None) << "the newcomer is never taken for the upgraded device";
    EXPECT_TRUE(newcomer->Received().empty());

    const auto upgraded = Device("ZIR B (COM7)", 2); // back with its application
    EXPECT_EQ(target.Probe(), TargetAnswer::Answered);
    EXPECT_TRUE(newcomer->Received().empty());
}

// The simulated host, but for a device that leaves its bootloader as the
// next port listing begins: between any two of the worker's looks.
class RacingHost final : public DeviceHost {
public:
    explicit RacingHost(DeviceHost& inner) : m_inner(inner) {}

    std::vector<HostPort> ListPorts() override
    {
        if (const std::function<void()> act = std::exchange(beforeNextListing, {}))
            act();
        return m_inner.ListPorts();
    }
    std::vector<HostDrive> ListDrives() override { return m_inner.ListDrives(); }
    void Sleep(std::chrono::milliseconds duration) override { m_inner.Sleep(duration); }

    std::function<void()> beforeNextListing;

private:
    DeviceHost& m_inner;
};

// The drive was there when the worker last looked, and the port is up by
// the time it lists the ports: that port is the upgraded device's own, not
// one that appeared beside its drive.
TEST_F(UpgradedTargetTest, PortUpAsTheDriveWentIsTheUpgradedDevices)
{
    AttachDrive();
    RacingHost racing(host);
    UpgradedTarget target(racing, Drive().string());
    std::unique_ptr<SimulatedTarget> upgraded;
    racing.beforeNextListing = [&] {
        DetachDrive();
        upgraded = Device("ZIR B (COM7)", 2);
    };

    target.Probe();
    ASSERT_TRUE(upgraded);
    EXPECT_EQ(target.Probe(), TargetAnswer::Answered) << "the device's own port taken for another device's";
}

// The drive was there when the worker looked, and the device left its
// bootloader right after: its port, up by the next listing, was not beside
// the drive the worker saw, and is asked once the drive is gone.
TEST_F(UpgradedTargetTest, PortUpRightAfterTheDriveWasSeenIsTheUpgradedDevices)
{
    AttachDrive();
    RacingHost racing(host);
    UpgradedTarget target(racing, Drive().string());
    std::unique_ptr<SimulatedTarget> upgraded;
    racing.beforeNextListing = [&] {
        racing.beforeNextListing = [&] {
            DetachDrive();
            upgraded = Device("ZIR B (COM7)", 2);
        };
    };

    EXPECT_EQ(target.Probe(), TargetAnswer::None) << "asked beside its drive";
    EXPECT_EQ(target.Probe(), TargetAnswer::Answered) << "the device's own port taken for another device's";
    EXPECT_TRUE(upgraded);
}

TEST_F(UpgradedTargetTest, TwoPortsThatAppearedWithoutTheDriveAreAmbiguous)
{
    AttachDrive();
    UpgradedTarget target(host, Drive().string());
    DetachDrive();
    const auto upgraded = Device("ZIR B (COM7)", 2);
    const auto newcomer = Device("ZIR C (COM9)", 9);

    EXPECT_EQ(target.Probe(), TargetAnswer::Ambiguous);
}

// The power cycle brought the drive back as drive F of the host; a device
// plugged in meanwhile is still another device's, as the drive is there.
TEST_F(UpgradedTargetTest, DriveBackAtAnotherFolderIsStillTheUpgradedDevices)
{
    AttachDrive();
    UpgradedTarget target(host, Drive().string());
    DetachDrive(); // the power is removed; the folder stays behind
    const fs::path f = dir / "drives" / "F";
    fs::create_directories(f);
    WriteBytes(f / "README.HTM", PatternBytes(100));
    WriteBytes(dir / "drives" / "F.label", {'Z', 'I', 'R', 'B', 'o', 'o', 't', 'l', 'o', 'a', 'd'});
    const auto newcomer = Device("ZIR C (COM9)", 9);

    EXPECT_EQ(target.Probe(), TargetAnswer::None);
    EXPECT_TRUE(newcomer->Received().empty()) << "asked while the upgraded device's drive was back";

    fs::remove_all(f); // STARTAPP.DEL deleted: the application starts
    const auto upgraded = Device("ZIR B (COM7)", 2);
    EXPECT_EQ(target.Probe(), TargetAnswer::Answered);
    EXPECT_TRUE(newcomer->Received().empty());
}

} // namespace
