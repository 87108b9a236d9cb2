// Two devices in one host directory, as on a technician's bench: each has its
// own port, its own drive letter and its own faults, and what happens to one
// never shows on the other.
#include "sim/DeviceFixture.h"

namespace {

namespace fs = std::filesystem;
using Mode = SimulatedDevice::Mode;

const ImageSpec kOtherSpec{{3, 0, 0, 1}, 0x3333};
const std::string kOtherPort = "ZIR Virtual Port (COM6)";

class TwoDevicesTest : public DeviceFixture {
protected:
    std::unique_ptr<SimulatedDevice> other;

    // The device under test on COM5 and E, the other one on COM6 and F.
    void StartBoth(SimulatedDevice::Options first = Options(), SimulatedDevice::Options second = Options())
    {
        Start(std::move(first));
        second.friendlyName = kOtherPort;
        second.driveLetter = 'F';
        second.installed = kOtherSpec;
        other = std::make_unique<SimulatedDevice>(dir.Path(), std::move(second));
    }

    std::optional<PortId> PortNamed(const std::string& name)
    {
        for (const HostPort& p : pc.ListPorts())
            if (p.friendlyName == name)
                return p.id;
        return std::nullopt;
    }

    // The version the port of that name answers with; none without an answer
    // or without the port.
    std::optional<std::string> Ask(const std::string& name)
    {
        const auto port = PortNamed(name);
        VersionInfo info;
        if (!port || !QueryTargetInfo(pc, *port, info))
            return std::nullopt;
        return info.version;
    }

    std::vector<std::string> DriveNames()
    {
        std::vector<std::string> names;
        for (const HostDrive& d : pc.ListDrives())
            names.push_back(d.boxName);
        return names;
    }

    static bool Saw(const SimulatedDevice& d, const std::string& event)
    {
        const auto events = d.Events();
        return std::find(events.begin(), events.end(), event) != events.end();
    }
};

TEST_F(TwoDevicesTest, EachAnswersOnItsOwnPort)
{
    StartBoth();
    ASSERT_EQ(pc.ListPorts().size(), 2u);
    EXPECT_EQ(Ask("ZIR Virtual Port (COM5)"), "1.0.5.2");
    EXPECT_EQ(Ask(kOtherPort), "3.0.0.1");
    EXPECT_EQ(device->EventCount(), 2u) << "one start, one request";
    EXPECT_EQ(other->EventCount(), 2u);
}

// The upgrade of one device, end to end, leaves the other running its own
// image on its own port, with no drive of its own ever attached.
TEST_F(TwoDevicesTest, UpgradingOneLeavesTheOtherRunning)
{
    StartBoth();
    const std::size_t otherMark = other->EventCount();
    const std::size_t mark = device->EventCount();
    ResetTarget(pc, *PortNamed("ZIR Virtual Port (COM5)"));
    ASSERT_TRUE(Await("attached drive E", mark));
    EXPECT_EQ(DriveNames(), std::vector<std::string>{"E"});
    EXPECT_FALSE(PortNamed("ZIR Virtual Port (COM5)"));
    EXPECT_EQ(Ask(kOtherPort), "3.0.0.1");

    ASSERT_TRUE(EraseAndCopy(WriteNewImage()).ok());
    const std::size_t copied = device->EventCount();
    DeleteStartMarker();
    ASSERT_TRUE(Await("started application 2.1.0.7", copied));
    EXPECT_EQ(Ask("ZIR Virtual Port (COM5)"), "2.1.0.7");
    EXPECT_EQ(Ask(kOtherPort), "3.0.0.1");
    EXPECT_TRUE(DriveNames().empty());
    EXPECT_EQ(other->Flash(), BuildImage(kOtherSpec));
    EXPECT_EQ(other->GetMode(), Mode::Application);
    const auto events = other->Events();
    const std::vector<std::string> otherAfter(events.begin() + static_cast<std::ptrdiff_t>(otherMark), events.end());
    EXPECT_EQ(otherAfter, (std::vector<std::string>{"received info request", "received info request"}));
}

TEST_F(TwoDevicesTest, PowerCycleOfOneLeavesTheOtherAlone)
{
    StartBoth();
    other->PowerOff();
    EXPECT_FALSE(PortNamed(kOtherPort));
    EXPECT_EQ(Ask("ZIR Virtual Port (COM5)"), "1.0.5.2");
    EXPECT_EQ(device->GetMode(), Mode::Application);

    const std::size_t mark = other->EventCount();
    other->PowerOn();
    ASSERT_TRUE(other->WaitForEvent("started application 3.0.0.1", kPatience, mark));
    EXPECT_EQ(Ask(kOtherPort), "3.0.0.1");
    EXPECT_FALSE(Saw(*device, "power removed"));
    EXPECT_FALSE(Saw(*device, "power connected"));
}

// Faults belong to the device they were given to: a silent other device
// beside one that answers, and a write-protected drive F beside a drive E
// that takes the new image but keeps its device in the bootloader.
TEST_F(TwoDevicesTest, FaultsStayWithTheirDevice)
{
    SimulatedDevice::Options silent = Options({"silent"});
    StartBoth(Options(), silent);
    EXPECT_EQ(Ask("ZIR Virtual Port (COM5)"), "1.0.5.2");
    EXPECT_EQ(Ask(kOtherPort), std::nullopt);
    other.reset();
    device.reset();

    SimulatedDevice::Options noRestart = Options({"no-restart"});
    noRestart.start = SimulatedDevice::Start::Bootloader;
    SimulatedDevice::Options writeProtected = Options({"write-protected"});
    writeProtected.start = SimulatedDevice::Start::Bootloader;
    StartBoth(noRestart, writeProtected);
    EXPECT_EQ(DriveNames(), (std::vector<std::string>{"E", "F"}));

    const std::string otherRoot = other->DriveRoot().string();
    EXPECT_FALSE(DeleteDriveFile(otherRoot, "FIRMWARE.BIN").ok());
    EXPECT_TRUE(DriveFileExists(DriveFilePath(otherRoot, "FIRMWARE.BIN")));
    ASSERT_TRUE(EraseAndCopy(WriteNewImage()).ok());
    const std::size_t mark = device->EventCount();
    DeleteStartMarker();
    ASSERT_TRUE(Await("staying in the bootloader", mark));
    EXPECT_EQ(DriveNames(), (std::vector<std::string>{"E", "F"}));
    EXPECT_TRUE(DriveFileExists(DriveFilePath(otherRoot, "STARTAPP.DEL")));
    EXPECT_FALSE(Saw(*other, "STARTAPP.DEL deleted"));
}

// Taking one device away removes only its own port and drive.
TEST_F(TwoDevicesTest, DestroyingOneKeepsTheOthersFiles)
{
    SimulatedDevice::Options inBootloader = Options();
    inBootloader.start = SimulatedDevice::Start::Bootloader;
    StartBoth(Options(), inBootloader);
    device.reset();
    EXPECT_EQ(DriveNames(), std::vector<std::string>{"F"});
    EXPECT_TRUE(fs::exists(other->DriveRoot() / "FIRMWARE.BIN"));
    other.reset();

    StartBoth(inBootloader, Options());
    other.reset();
    EXPECT_EQ(DriveNames(), std::vector<std::string>{"E"});
    EXPECT_TRUE(pc.ListPorts().empty());
}

} // namespace
