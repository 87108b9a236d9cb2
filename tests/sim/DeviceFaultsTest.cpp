#include "sim/DeviceFixture.h"

#include <cerrno>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

using Mode = SimulatedDevice::Mode;

class DeviceFaultsTest : public DeviceFixture {
protected:
    SimulatedDevice& StartInBootloader(std::initializer_list<const char*> faults)
    {
        SimulatedDevice::Options o = Options(faults);
        o.start = SimulatedDevice::Start::Bootloader;
        // The copy after the refusal must come while the folder is away; at
        // the fixture's scale the default refusal lasts 10 ms, less than a
        // loaded sanitizer build may take between the event and the copy.
        o.delays.copyRefusal = 50s;
        return Start(o);
    }

    // The erase, then the copy once the drive has turned the copy down: the
    // device learns of the deletion asynchronously, and a create that comes
    // before it has reacted still succeeds.
    FileStatus EraseAfterRefusal()
    {
        const std::size_t mark = device->EventCount();
        EXPECT_TRUE(DeleteDriveFile(Root(), "FIRMWARE.BIN").ok());
        EXPECT_TRUE(Await("drive E refuses to create FIRMWARE.BIN", mark));
        EXPECT_FALSE(DriveFileExists(OnDrive("FIRMWARE.BIN")));
        return CopyFileToDrive(WriteNewImage().string(), Root(), "FIRMWARE.BIN");
    }

    std::chrono::milliseconds Scaled(std::chrono::milliseconds unscaled) const
    {
        return std::chrono::milliseconds(static_cast<long>(static_cast<double>(unscaled.count()) * kScale));
    }
};

TEST_F(DeviceFaultsTest, SerialMisbehavioursPassThrough)
{
    struct Case {
        const char* fault;
        bool answered;
        bool portStays;
    };
    const Case cases[] = {
        {nullptr, true, true},       {"silent", false, true},      {"late", false, true},
        {"stray-byte", false, true}, {"wrong-magic", false, true}, {"short-answer", false, true},
        {"hang-up", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault ? c.fault : "none");
        SimulatedDevice::Options o = c.fault ? Options({c.fault}) : Options();
        // The late answer comes a second after the request, well after the
        // PC's 100 ms (300 ms of real time).
        o.serial.lateBy = std::chrono::milliseconds(static_cast<long>(1000 / kScale));
        Start(o);
        EXPECT_EQ(Probe().has_value(), c.answered);
        EXPECT_TRUE(Await("received info request", 0));
        EXPECT_EQ(pc.ListPorts().size(), c.portStays ? 1u : 0u);
        device.reset();
    }
}

TEST_F(DeviceFaultsTest, HungUpPortComesBackWithThePower)
{
    Start(Options({"hang-up"}));
    EXPECT_FALSE(Probe());
    EXPECT_TRUE(pc.ListPorts().empty());
    device->PowerOff();
    const std::size_t mark = device->EventCount();
    device->PowerOn();
    ASSERT_TRUE(Await("started application 1.0.5.2", mark));
    EXPECT_EQ(pc.ListPorts().size(), 1u);
}

TEST_F(DeviceFaultsTest, WriteProtectedDriveKeepsTheOldImage)
{
    StartInBootloader({"write-protected"});
    const FileStatus deletion = DeleteDriveFile(Root(), "FIRMWARE.BIN");
    EXPECT_FALSE(deletion.ok());
    EXPECT_TRUE(DriveFileExists(OnDrive("FIRMWARE.BIN")));
    EXPECT_EQ(EraseAndCopy(WriteNewImage()).error, EEXIST);

    const std::size_t mark = device->EventCount();
    DeleteStartMarker();
    ASSERT_TRUE(Await("started application 1.0.5.2", mark));
    EXPECT_EQ(ProbeStarted(), "1.0.5.2");
    EXPECT_EQ(device->Flash(), BuildImage(kInstalledSpec));
}

TEST_F(DeviceFaultsTest, CopyFailsOnceThenTheRetryWorks)
{
    StartInBootloader({"copy-fails-once"});
    const std::size_t mark = device->EventCount();
    EXPECT_FALSE(EraseAfterRefusal().ok());
    EXPECT_FALSE(DriveFileExists(OnDrive("FIRMWARE.BIN")));
    ASSERT_TRUE(Await("drive E takes FIRMWARE.BIN again", mark));
    // Well within the PC's 3 s retry pause.
    ASSERT_TRUE(CopyFileToDrive(WriteNewImage().string(), Root(), "FIRMWARE.BIN").ok());
    DeleteStartMarker();
    ASSERT_TRUE(Await("started application 2.1.0.7", mark));

    // Only the first copy of the device's life fails.
    ResetIntoBootloader();
    EXPECT_TRUE(EraseAndCopy(WriteNewImage()).ok());
}

TEST_F(DeviceFaultsTest, CopyFailsAlwaysLeavesNoImage)
{
    StartInBootloader({"copy-fails-always"});
    std::size_t mark = device->EventCount();
    EXPECT_EQ(EraseAfterRefusal().error, ENOENT);
    ASSERT_TRUE(Await("drive E is back and still refuses FIRMWARE.BIN", mark));
    EXPECT_EQ(CopyFileToDrive(WriteNewImage().string(), Root(), "FIRMWARE.BIN").error, EEXIST);

    mark = device->EventCount();
    DeleteStartMarker();
    ASSERT_TRUE(Await("refused to start the image", mark));
    ASSERT_TRUE(Await("attached drive E", mark));
    EXPECT_TRUE(device->Flash().empty());
    EXPECT_EQ(CopyFileToDrive(WriteNewImage().string(), Root(), "FIRMWARE.BIN").error, EEXIST);
    EXPECT_TRUE(DriveFileExists(OnDrive("STARTAPP.DEL")));
}

TEST_F(DeviceFaultsTest, SlowDriveAppearsOnlyAfterItsDelay)
{
    Start(Options({"slow-drive"}));
    const auto ports = pc.ListPorts();
    ASSERT_EQ(ports.size(), 1u);
    const std::size_t mark = device->EventCount();
    const auto begin = std::chrono::steady_clock::now();
    ResetTarget(pc, ports.front().id);
    ASSERT_TRUE(Await("attached drive E", mark));
    EXPECT_GE(std::chrono::steady_clock::now() - begin, Scaled(SimulatedDevice::Delays{}.slowDrive));
}

TEST_F(DeviceFaultsTest, NoRestartWaitsForThePowerCycle)
{
    StartInBootloader({"no-restart"});
    ASSERT_TRUE(EraseAndCopy(WriteNewImage()).ok());
    std::size_t mark = device->EventCount();
    DeleteStartMarker();
    ASSERT_TRUE(Await("staying in the bootloader", mark));
    // Three times as long as an ordinary start takes.
    EXPECT_FALSE(device->WaitForEvent("detached drive E", Scaled(SimulatedDevice::Delays{}.appBoot) * 3, mark));
    EXPECT_TRUE(BootDrive());
    EXPECT_TRUE(pc.ListPorts().empty());

    device->PowerOff();
    mark = device->EventCount();
    device->PowerOn();
    ASSERT_TRUE(Await("started application 2.1.0.7", mark));
    EXPECT_EQ(ProbeStarted(), "2.1.0.7");
}

TEST_F(DeviceFaultsTest, RefusedImageKeepsTheBootloaderUntilTheOriginalIsBack)
{
    StartInBootloader({"refuses-image"});
    ASSERT_TRUE(EraseAndCopy(WriteNewImage()).ok());
    std::size_t mark = device->EventCount();
    DeleteStartMarker();
    ASSERT_TRUE(Await("refused to start the image", mark));
    ASSERT_TRUE(Await("attached drive E", mark));
    EXPECT_TRUE(pc.ListPorts().empty());

    // Not even a power cycle starts it.
    device->PowerOff();
    mark = device->EventCount();
    device->PowerOn();
    ASSERT_TRUE(Await("attached drive E", mark));
    EXPECT_EQ(device->GetMode(), Mode::Bootloader);

    ASSERT_TRUE(EraseAndCopy(WriteNewImage(kInstalledSpec)).ok());
    mark = device->EventCount();
    DeleteStartMarker();
    ASSERT_TRUE(Await("started application 1.0.5.2", mark));
}

// Each power cycle brings the drive back at the next letter, with whatever
// the PC left in flash; the old folder stays, empty and unlabelled, so it is
// listed but is no bootloader drive.
TEST_F(DeviceFaultsTest, RemountsMovesTheDriveToTheNextLetterAtEachPowerCycle)
{
    StartInBootloader({"remounts"});
    const fs::path e = Root();
    ASSERT_TRUE(EraseAndCopy(WriteNewImage()).ok());

    device->PowerOff();
    std::size_t mark = device->EventCount();
    device->PowerOn();
    ASSERT_TRUE(Await("attached drive F", mark));
    EXPECT_EQ(device->DriveRoot(), dir.Path() / "drives" / "F");
    EXPECT_TRUE(fs::is_directory(e));
    EXPECT_TRUE(fs::is_empty(e));
    const std::optional<HostDrive> drive = BootDrive();
    ASSERT_TRUE(drive);
    EXPECT_EQ(drive->root, Root());
    EXPECT_EQ(drive->logName, "F:\\");
    EXPECT_EQ(FileBytes(device->DriveRoot() / "FIRMWARE.BIN"), BuildImage(kNewSpec));
    EXPECT_TRUE(DriveFileExists(OnDrive("STARTAPP.DEL")));

    device->PowerOff();
    mark = device->EventCount();
    device->PowerOn();
    ASSERT_TRUE(Await("attached drive G", mark));
    EXPECT_TRUE(fs::is_empty(dir.Path() / "drives" / "F"));
}

} // namespace
