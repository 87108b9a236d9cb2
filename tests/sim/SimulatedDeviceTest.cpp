#include "sim/DeviceFixture.h"

#include "device/TargetPort.h"
#include "device/TargetProtocol.h"

#include "sim/SimulatedDrive.h"

#include <mutex>

namespace {

namespace fs = std::filesystem;
using Mode = SimulatedDevice::Mode;

class SimulatedDeviceTest : public DeviceFixture {};

TEST_F(SimulatedDeviceTest, UpgradeThroughTheDriveStartsTheNewImage)
{
    Start();
    EXPECT_EQ(ProbeStarted(), "1.0.5.2");
    ResetIntoBootloader();
    // symlink_status looks at the link itself, so a link left behind with nothing at its far end
    // would still be caught here.
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(device->PortLink())));
    EXPECT_TRUE(pc.ListPorts().empty());

    const auto drive = BootDrive();
    ASSERT_TRUE(drive);
    EXPECT_EQ(drive->root, Root());
    EXPECT_EQ(FileBytes(OnDrive("FIRMWARE.BIN")), BuildImage(kInstalledSpec));
    const auto readme = FileBytes(OnDrive("README.HTM"));
    const std::string text(readme.begin(), readme.end());
    EXPECT_NE(text.find("Version  : 1.0.5.2"), std::string::npos);
    EXPECT_NE(text.find("CRC      : 0x1A2B"), std::string::npos);
    EXPECT_TRUE(DriveFileExists(OnDrive("STARTAPP.DEL")));

    ASSERT_TRUE(EraseAndCopy(WriteNewImage()).ok());
    // The mark comes after the copy and before the deletion, so the wait below covers only what
    // deleting STARTAPP.DEL sets off.
    const std::size_t mark = device->EventCount();
    DeleteStartMarker();
    ASSERT_TRUE(Await("started application 2.1.0.7", mark));
    EXPECT_FALSE(BootDrive());
    EXPECT_EQ(ProbeStarted(), "2.1.0.7");
    EXPECT_EQ(device->Flash(), BuildImage(kNewSpec));
    EXPECT_EQ(device->GetMode(), Mode::Application);

    // The whole sequence is compared, so an extra or misplaced event fails as well. The two info
    // requests come from the two ProbeStarted() calls. The erase and the copy raise notices about
    // FIRMWARE.BIN too, which MainEvents() leaves out.
    const std::vector<std::string> expected = {
        "started application 1.0.5.2",
        "received info request",
        "reset",
        "attached drive E",
        "STARTAPP.DEL deleted",
        "detached drive E",
        "started application 2.1.0.7",
        "received info request",
    };
    EXPECT_EQ(MainEvents(), expected);
}

TEST_F(SimulatedDeviceTest, FileNoticesFollowThePcsErasingAndCopying)
{
    Start(Options());
    ResetIntoBootloader();
    // Each step gets a mark of its own, and the deletion is awaited before the copy begins, so
    // each notice can be tied to the one action that caused it.
    std::size_t mark = device->EventCount();
    DeleteDriveFile(Root(), "FIRMWARE.BIN");
    EXPECT_TRUE(Await("FIRMWARE.BIN deleted", mark));
    mark = device->EventCount();
    ASSERT_TRUE(CopyFileToDrive(WriteNewImage().string(), Root(), "FIRMWARE.BIN").ok());
    EXPECT_TRUE(Await("FIRMWARE.BIN created", mark));
}

// Whatever the PC leaves that is no startable image keeps the device in its
// bootloader: the drive comes back with a fresh STARTAPP.DEL and no port.
TEST_F(SimulatedDeviceTest, ImageItCannotStartBringsTheDriveBack)
{
    struct Case {
        const char* name;
        std::optional<ImageSpec> left; // none: FIRMWARE.BIN erased only
    };
    ImageSpec badMagic = kNewSpec;
    badMagic.validMagic = false;
    ImageSpec tooShort = kNewSpec;
    tooShort.size = 40;
    ImageSpec tooLarge = kNewSpec;
    // 524289 is 512 * 1024 + 1, one byte past 512 KiB.
    tooLarge.size = 524289;
    const Case cases[] = {
        {"erased, nothing copied", std::nullopt},
        {"wrong magic", badMagic},
        {"shorter than the block", tooShort},
        {"larger than the flash", tooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start();
        ResetIntoBootloader();
        if (c.left)
            ASSERT_TRUE(EraseAndCopy(WriteNewImage(*c.left)).ok());
        else
            DeleteDriveFile(Root(), "FIRMWARE.BIN");
        // One mark serves both waits. It lies after the first "attached drive E", so the second
        // wait needs the drive to be attached anew after the refusal.
        const std::size_t mark = device->EventCount();
        DeleteStartMarker();
        ASSERT_TRUE(Await("refused to start the image", mark));
        ASSERT_TRUE(Await("attached drive E", mark));
        EXPECT_TRUE(DriveFileExists(OnDrive("STARTAPP.DEL")));
        EXPECT_TRUE(pc.ListPorts().empty());
        EXPECT_EQ(device->GetMode(), Mode::Bootloader);
        // The next round uses the same host directory, so this device has to take its drive away
        // first.
        device.reset();
    }
}

TEST_F(SimulatedDeviceTest, PowerCycleRestartsWhereTheDriveLeftIt)
{
    struct Case {
        const char* name;
        SimulatedDevice::Start start;
        bool copyNew;      // the PC leaves the new image on the drive
        bool deleteMarker; // and deletes STARTAPP.DEL (no-restart keeps the drive)
        // The event awaited after power returns. Its text also decides below whether a drive or a
        // port is expected.
        const char* afterPowerOn;
    };
    const Case cases[] = {
        {"application comes back as it was", SimulatedDevice::Start::Application, false, false,
         "started application 1.0.5.2"},
        {"bootloader with STARTAPP.DEL stays a bootloader", SimulatedDevice::Start::Bootloader, false, false,
         "attached drive E"},
        {"new image but STARTAPP.DEL kept: bootloader", SimulatedDevice::Start::Bootloader, true, false,
         "attached drive E"},
        {"new image, STARTAPP.DEL deleted, no restart: new application", SimulatedDevice::Start::Bootloader, true, true,
         "started application 2.1.0.7"},
        {"erased, STARTAPP.DEL deleted, no restart: bootloader", SimulatedDevice::Start::Bootloader, false, true,
         "refused to start the image"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With no-restart the device stays in the bootloader after STARTAPP.DEL is deleted, so it
        // is the power cycle that acts on what the PC left on the drive.
        SimulatedDevice::Options o = Options({"no-restart"});
        o.start = c.start;
        Start(o);
        if (c.start == SimulatedDevice::Start::Bootloader) {
            if (c.copyNew)
                ASSERT_TRUE(EraseAndCopy(WriteNewImage()).ok());
            else if (c.deleteMarker)
                DeleteDriveFile(Root(), "FIRMWARE.BIN");
            if (c.deleteMarker) {
                const std::size_t mark = device->EventCount();
                DeleteStartMarker();
                ASSERT_TRUE(Await("staying in the bootloader", mark));
                EXPECT_TRUE(BootDrive());
            }
        }
        device->PowerOff();
        EXPECT_EQ(device->GetMode(), Mode::Unpowered);
        EXPECT_TRUE(pc.ListPorts().empty());
        EXPECT_TRUE(pc.ListDrives().empty());

        // Taken while the power is off, so the "attached drive E" of the first start does not
        // count.
        const std::size_t mark = device->EventCount();
        device->PowerOn();
        EXPECT_TRUE(Await(c.afterPowerOn, mark));
        // A row that names neither start event must end in the bootloader. After "refused to start
        // the image" the drive is still to come; for a row that already awaited "attached drive E"
        // this second wait finds the same event at once.
        if (std::string(c.afterPowerOn) != "started application 2.1.0.7" &&
            std::string(c.afterPowerOn) != "started application 1.0.5.2") {
            ASSERT_TRUE(Await("attached drive E", mark));
            EXPECT_TRUE(DriveFileExists(OnDrive("STARTAPP.DEL")));
            EXPECT_TRUE(pc.ListPorts().empty());
        } else {
            EXPECT_TRUE(ProbeStarted().has_value());
        }
        if (c.copyNew && !c.deleteMarker) {
            EXPECT_EQ(FileBytes(OnDrive("FIRMWARE.BIN")), BuildImage(kNewSpec));
            const auto readme = FileBytes(OnDrive("README.HTM"));
            EXPECT_NE(std::string(readme.begin(), readme.end()).find("Version  : 2.1.0.7"), std::string::npos);
        }
        device.reset();
    }
}

TEST_F(SimulatedDeviceTest, PowerCommandsInTheStateTheyLeadToChangeNothing)
{
    Start();
    device->PowerOn();
    EXPECT_EQ(device->GetMode(), Mode::Application);
    device->PowerOff();
    device->PowerOff();
    device->PowerOn();
    device->PowerOn();
    const auto events = device->Events();
    // Five commands, two changes: the first PowerOn() finds the device running, and the second of
    // each later pair finds its work done. Starting the device does not log "power connected"
    // either, or the count would be 2.
    EXPECT_EQ(std::count(events.begin(), events.end(), "power removed"), 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), "power connected"), 1);
}

TEST_F(SimulatedDeviceTest, PowerRemovedWhileBootingCancelsTheBoot)
{
    SimulatedDevice::Options o = Options();
    o.delays.driveBoot = 30000ms; // 300 ms at this scale
    Start(o);
    const auto ports = pc.ListPorts();
    ASSERT_EQ(ports.size(), 1u);
    const std::size_t mark = device->EventCount();
    {
        // The reset frame alone, without the program's wait after it, so the
        // power goes long before the drive is due.
        TargetPort link;
        link.OpenPort(ports.front().id, kTargetBaud);
        link.QueueFrame(kResetFrame.data(), kResetFrame.size());
        // The power may go only once the reset has been taken. Otherwise no boot would be under
        // way, and the test would pass without cancelling anything.
        ASSERT_TRUE(Await("reset", mark));
    }
    device->PowerOff();
    // Twice the boot's length after the reset: a boot that went on would have
    // attached its drive by then.
    EXPECT_FALSE(device->WaitForEvent("attached drive E", 600ms, mark)) << "the boot went on";
    EXPECT_TRUE(pc.ListDrives().empty());
}

TEST_F(SimulatedDeviceTest, DriveOnAnotherLetterAndKzOneFreeSpace)
{
    SimulatedDevice::Options o = Options({"write-protected"});
    o.driveLetter = 'G';
    o.installed.family = FirmwareInfoBlock::kKz1Family;
    o.installed.size = 24576;
    o.start = SimulatedDevice::Start::Bootloader;
    Start(o);
    const auto drive = BootDrive();
    ASSERT_TRUE(drive);
    EXPECT_EQ(drive->boxName, "G");
    // No FIRMWARE.BIN file to measure: the volume shows a KZ1's free space.
    EXPECT_EQ(drive->freeBytes, 24576u);
}

// A drive mounted as on Linux: named by its path, after its label; the
// remounts fault's folder left behind holds its name, so the drive comes
// back under the next free one, and then takes the first free one again.
TEST_F(SimulatedDeviceTest, MountFolderDriveComesBackUnderAFreeName)
{
    SimulatedDevice::Options o = Options({"remounts"});
    o.mountFolders = true;
    o.start = SimulatedDevice::Start::Bootloader;
    Start(o);
    const fs::path media = dir.Path() / "media";
    auto drive = BootDrive();
    ASSERT_TRUE(drive);
    EXPECT_EQ(drive->root, (media / "ZIRBootload").string());
    EXPECT_EQ(drive->logName, drive->root);
    EXPECT_EQ(drive->boxName, drive->root);
    EXPECT_EQ(device->DriveRoot(), media / "ZIRBootload");

    std::size_t mark = device->EventCount();
    device->PowerOff();
    device->PowerOn();
    ASSERT_TRUE(Await("attached drive ZIRBootload1", mark));
    EXPECT_EQ(device->DriveRoot(), media / "ZIRBootload1");
    EXPECT_TRUE(fs::is_empty(media / "ZIRBootload"));

    fs::remove(media / "ZIRBootload"); // the desktop cleared the stale mount
    mark = device->EventCount();
    device->PowerOff();
    device->PowerOn();
    ASSERT_TRUE(Await("attached drive ZIRBootload", mark));
    drive = BootDrive();
    ASSERT_TRUE(drive);
    EXPECT_EQ(drive->root, (media / "ZIRBootload").string());
}

TEST_F(SimulatedDeviceTest, CallbackSeesEveryEventInOrder)
{
    // The callback fills the list while the device runs, so both sides take this lock, whichever
    // thread the callback comes on.
    std::mutex mutex;
    std::vector<std::string> seen;
    SimulatedDevice::Options o = Options();
    o.onEvent = [&](const std::string& e) {
        std::lock_guard lock(mutex);
        seen.push_back(e);
    };
    Start(o);
    Probe();
    ResetIntoBootloader();
    // Comes last so that "power removed" closes both lists and the two can be compared whole.
    device->PowerOff();
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen, device->Events());
    EXPECT_EQ(seen.back(), "power removed");
}

TEST_F(SimulatedDeviceTest, DestructionRemovesPortAndDrive)
{
    for (const auto start : {SimulatedDevice::Start::Application, SimulatedDevice::Start::Bootloader}) {
        SimulatedDevice::Options o = Options();
        o.start = start;
        Start(o);
        // The sum is 1 for either start: one port and no drive for the application, no port and
        // one drive for the bootloader.
        EXPECT_EQ(pc.ListPorts().size() + pc.ListDrives().size(), 1u);
        device.reset();
        EXPECT_TRUE(pc.ListPorts().empty());
        EXPECT_TRUE(pc.ListDrives().empty());
        EXPECT_TRUE(fs::is_empty(dir.Path() / "drives"));
    }
}

TEST_F(SimulatedDeviceTest, PortAndDriveShowTheDevicesUsbLocationWhileTheyAreThere)
{
    for (const std::string location : {"usb1/1-4.3", ""}) {
        SCOPED_TRACE("location \"" + location + "\"");
        SimulatedDevice::Options o = Options();
        o.usbLocation = location;
        Start(o);
        const std::vector<HostPort> ports = pc.ListPorts();
        ASSERT_EQ(ports.size(), 1u);
        EXPECT_EQ(pc.PortLocation(ports[0].id), location);

        ResetIntoBootloader();
        // The id was taken while the port existed. Once the port is gone, the same id must no
        // longer give a location.
        EXPECT_EQ(pc.PortLocation(ports[0].id), "");
        const auto drive = BootDrive();
        ASSERT_TRUE(drive);
        EXPECT_EQ(pc.DriveLocation(*drive), location);

        device.reset();
        // The drive record is a copy that outlasts the device, so this asks about a drive that is
        // no longer there.
        EXPECT_EQ(pc.DriveLocation(*drive), "");
        EXPECT_TRUE(fs::is_empty(dir.Path() / "drives"));
        EXPECT_FALSE(fs::exists(dir.Path() / "port-locations" / ports[0].friendlyName));
    }
}

// Holds the list of names and ApplyFault() together: a name in the list that ApplyFault() does not
// know fails here. Each name gets fresh options, so no fault builds on another.
TEST(SimulatedDeviceNames, EveryFaultNameIsKnownAndNothingElse)
{
    for (const std::string& name : SimulatedDevice::FaultNames()) {
        SimulatedDevice::Options o;
        EXPECT_TRUE(SimulatedDevice::ApplyFault(name, o)) << name;
    }
    SimulatedDevice::Options o;
    EXPECT_FALSE(SimulatedDevice::ApplyFault("no-such-fault", o));
    EXPECT_FALSE(SimulatedDevice::ApplyFault("", o));
    // Adding or removing a fault means changing this count too.
    EXPECT_EQ(SimulatedDevice::FaultNames().size(), 13u);
}

} // namespace
