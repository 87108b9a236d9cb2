// Whole upgrades: the real window and command, the real worker, the real
// serial code and files, against a simulated device in a host directory.
#include "firmware/TargetFamily.h"
#include "gui/qt/DialogBuilder.h"
#include "gui/qt/QtKelUpgraderDlg.h"
#include "res/DialogTemplate.h"
#include "sim/ImageBuilder.h"
#include "sim/SimulatedDevice.h"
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

// The program's 8 s waits become 400 ms of real time, the device's 2 s boots
// 20 ms: a wide margin, so that a loaded machine does not add waits to the
// journals.
class EndToEndTest : public UpgradeFixture {
protected:
    EndToEndTest() : UpgradeFixture(0.05) {}

    void StartDevice(SimulatedDevice::Start start, std::initializer_list<const char*> faults = {},
                     SimulatedDevice::Delays delays = {})
    {
        device = MakeDevice("ZIR Virtual Port (COM5)", 'E', start, faults, delays);
    }

    // A device of the bench; two never share a port name or a drive letter.
    std::unique_ptr<SimulatedDevice> MakeDevice(const std::string& port, char drive, SimulatedDevice::Start start,
                                                std::initializer_list<const char*> faults = {},
                                                SimulatedDevice::Delays delays = {})
    {
        SimulatedDevice::Options options;
        options.delays = delays;
        options.friendlyName = port;
        options.driveLetter = drive;
        options.installed = kInstalled;
        options.timeScale = 0.01;
        options.start = start;
        for (const char* fault : faults)
            EXPECT_TRUE(SimulatedDevice::ApplyFault(fault, options)) << fault;
        return std::make_unique<SimulatedDevice>(dir.Path(), options);
    }

    // The user at the device: removes and connects power when asked to, and
    // does `alsoOnLine` too. Notes whether the device runs its application
    // when the log calls the upgrade successful.
    void PlayThePowerCycle(std::function<void(const std::string&)> alsoOnLine = {})
    {
        onLine = [this, alsoOnLine = std::move(alsoOnLine)](const std::string& line) {
            if (line == "Please remove power from the device.")
                device->PowerOff();
            else if (line == "Please connect power to the device again.")
                device->PowerOn();
            else if (line == "Upgrade successful.")
                runningAtSuccess = device->GetMode() == SimulatedDevice::Mode::Application;
            if (alsoOnLine)
                alsoOnLine(line);
        };
    }

    // The user picks the port (when asked), the image, and answers Yes.
    void UserGoesAhead()
    {
        ui.portAnswers = {0};
        ui.fileAnswers = {image.string()};
        ui.compareAnswers = {kIdOk};
    }

    // Runs the command and waits for the worker it started to pass its last
    // step (or for the window to be gone).
    void Upgrade()
    {
        dlg.OnUpgrade();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !dlg.WorkerRunning() && (CommandsEnabled() || dlg.HasEnded()); }, 60000))
            << "the worker never ended";
    }

    void ExpectImageUntouched()
    {
        EXPECT_EQ(FileBytes(image), BuildImage(kNewImage));
        EXPECT_EQ(fs::last_write_time(image), imageTime);
    }

    std::unique_ptr<SimulatedDevice> device;
    bool runningAtSuccess = false;
};

TEST_F(EndToEndTest, SerialPathTypicalRun)
{
    StartDevice(SimulatedDevice::Start::Application);
    UserGoesAhead();
    Upgrade();
    EXPECT_EQ(Taken(), (Events{"[ports] ZIR Virtual Port (COM5)", "[file]",
                               "[compare] 2.1.0.7 0x5A5A Dec  1 2026 09:30:00 | 1.0.5.2 0x1A2B Jan 15 2024 10:20:30",
                               "[log] Resetting target.", "[sleep 8000]", "[log] ZIRBootload found at E:\\",
                               "[log] Erasing old firmware", "[log] Upgrading with KZ_2_1_0_7.BIN.", "[sleep 8000]",
                               "[log] Upgrade successful.", "[log] "}));
    EXPECT_EQ(device->Flash(), BuildImage(kNewImage));
    EXPECT_EQ(device->GetMode(), SimulatedDevice::Mode::Application);
    EXPECT_TRUE(CommandsEnabled());
    ExpectImageUntouched();
}

TEST_F(EndToEndTest, DrivePathTypicalRun)
{
    StartDevice(SimulatedDevice::Start::Bootloader);
    UserGoesAhead();
    Upgrade();
    EXPECT_EQ(Taken(),
              (Events{"[log] No operational Kz/Jt devices found.", "[log] Searching for ZIRBootload drive(s).",
                      "[log] ZIRBootload found at E:\\", "[box] JtKzUpgrader: Upgrading device mapped to drive E",
                      "[file]", "[compare] 2.1.0.7 0x5A5A Dec  1 2026 09:30:00 | 0.0.1.0.5.2 0x1A2B Unknown",
                      "[log] Upgrading device mapped to drive E:\\", "[log] Erasing old firmware",
                      "[log] Upgrading with KZ_2_1_0_7.BIN.", "[sleep 8000]", "[log] Upgrade successful.", "[log] "}));
    EXPECT_EQ(device->Flash(), BuildImage(kNewImage));
    EXPECT_TRUE(CommandsEnabled());
    ExpectImageUntouched();
}

// A device that only restarts after a power cycle: the countdown replaces
// itself line by line, and the log keeps the two requests.
TEST_F(EndToEndTest, PowerCycleBringsBackADeviceThatDoesNotRestart)
{
    StartDevice(SimulatedDevice::Start::Application, {"no-restart"});
    PlayThePowerCycle();
    UserGoesAhead();
    Upgrade();
    EXPECT_EQ(LogLines(), (Events{"Resetting target.", "ZIRBootload found at E:\\", "Erasing old firmware",
                                  "Upgrading with KZ_2_1_0_7.BIN.", "Please remove power from the device.",
                                  "Thank you... Please wait (4)", "Thank you... Please wait (3)",
                                  "Thank you... Please wait (2)", "Thank you... Please wait (1)",
                                  "Please connect power to the device again.", "Upgrade successful.", ""}));
    const Events seen = Taken();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "[log-remove]"), 4);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "[sleep 1000]"), 4);
    EXPECT_EQ(device->Flash(), BuildImage(kNewImage));
    EXPECT_TRUE(CommandsEnabled());
}

TEST_F(EndToEndTest, WriteProtectedDriveKeepsTheOldFirmwareAndSaysSo)
{
    StartDevice(SimulatedDevice::Start::Bootloader, {"write-protected"});
    const std::vector<std::uint8_t> before = device->Flash();
    UserGoesAhead();
    Upgrade();
    const Events lines = LogLines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[lines.size() - 4], "Erasing old firmware");
    EXPECT_EQ(lines[lines.size() - 3].rfind("Error: Cannot erase old firmware on E:\\", 0), 0u)
        << lines[lines.size() - 3];
    EXPECT_EQ(lines[lines.size() - 2], "Upgrade failed. Please reset the device and try again.");
    EXPECT_EQ(lines.back(), "");
    EXPECT_EQ(device->Flash(), before);
    EXPECT_TRUE(CommandsEnabled());
}

// Never success when the device does not run the new image.
TEST_F(EndToEndTest, ImageTheDeviceRefusesEndsInFailure)
{
    StartDevice(SimulatedDevice::Start::Application, {"refuses-image"});
    PlayThePowerCycle();
    UserGoesAhead();
    Upgrade();
    const Events lines = LogLines();
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "Upgrade successful."), lines.end());
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "Upgrade failed. Please reset the device and try again.");
    EXPECT_EQ(lines.back(), "");
    EXPECT_TRUE(CommandsEnabled());
    ExpectImageUntouched();
}

TEST_F(EndToEndTest, ClosingWhileTheWorkerWaitsForPowerEndsCleanly)
{
    StartDevice(SimulatedDevice::Start::Application, {"no-restart"});
    onLine = [this](const std::string& line) {
        if (line == "Please remove power from the device.")
            QMetaObject::invokeMethod(
                &dlg, [this] { dlg.close(); }, Qt::QueuedConnection);
    };
    UserGoesAhead();
    Upgrade();
    EXPECT_TRUE(dlg.HasEnded());
    const Events lines = LogLines();
    EXPECT_EQ(lines.back(), "Please remove power from the device.") << "nothing after the window was closed";
    EXPECT_TRUE(fs::exists(device->DriveRoot() / "FIRMWARE.BIN"));
    EXPECT_EQ(FileBytes(device->DriveRoot() / "FIRMWARE.BIN"), BuildImage(kNewImage)) << "a copy is never cut short";
}

// Two devices on the bench; the user upgrades the one on COM5, which stays
// in its bootloader until a power cycle, while the one on COM3 (listed first)
// runs all along. Its answers say nothing about the upgraded device.
TEST_F(EndToEndTest, AnotherRunningDeviceIsNotTakenForTheUpgradedOne)
{
    StartDevice(SimulatedDevice::Start::Application, {"no-restart"});
    const auto other = MakeDevice("ZIR Virtual Port (COM3)", 'F', SimulatedDevice::Start::Application);
    PlayThePowerCycle();
    UserGoesAhead();
    ui.portAnswers = {1};

    Upgrade();

    ASSERT_EQ(ui.portLists.size(), 1u);
    EXPECT_EQ(ui.portLists[0], (std::vector<std::string>{"ZIR Virtual Port (COM3)", "ZIR Virtual Port (COM5)"}));
    const Events lines = LogLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Please remove power from the device."), lines.end())
        << "the other device's answer was taken for the upgraded one's";
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "Upgrade successful.");
    EXPECT_TRUE(runningAtSuccess);
    EXPECT_EQ(device->Flash(), BuildImage(kNewImage));
    EXPECT_EQ(other->GetMode(), SimulatedDevice::Mode::Application);
    const std::vector<std::string> otherEvents = other->Events();
    EXPECT_EQ(std::count(otherEvents.begin(), otherEvents.end(), "reset"), 0);
}

// A second device is plugged in while the first is upgraded: when the
// upgraded one would have started, two new ports answer.
TEST_F(EndToEndTest, TwoNewDevicesAnsweringAreNoProofOfSuccess)
{
    StartDevice(SimulatedDevice::Start::Application);
    std::unique_ptr<SimulatedDevice> pluggedIn;
    onLine = [&](const std::string& line) {
        if (line == "Erasing old firmware")
            pluggedIn = MakeDevice("ZIR Virtual Port (COM6)", 'F', SimulatedDevice::Start::Application);
    };
    UserGoesAhead();

    Upgrade();

    const Events lines = LogLines();
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "Upgrade successful."), lines.end());
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(Events(lines.end() - 3, lines.end()),
              (Events{"Error: More than one new ZIR device appeared; cannot tell which one was upgraded.",
                      "Upgrade failed. Please reset the device and try again.", ""}));
    EXPECT_TRUE(CommandsEnabled());
}

// Neither copy gets through; after the power cycle the drive is back with
// STARTAPP.DEL. Deleting it would start a device that has no image.
TEST_F(EndToEndTest, DeviceWithoutTheImageIsNeverToldToStart)
{
    // The drive stays away for 200 ms once the old image is deleted (the
    // program's retry pause lasts 150 ms): long after the erase has seen the
    // image go, even on a loaded machine, and each copy fails either way.
    SimulatedDevice::Delays delays;
    delays.copyRefusal = 20000ms;
    StartDevice(SimulatedDevice::Start::Application, {"copy-fails-always"}, delays);
    PlayThePowerCycle([this](const std::string& line) {
        // The drive refuses only once it has seen the old image go: the copy
        // waits for that, as it is announced before it starts.
        if (line == "Upgrading with KZ_2_1_0_7.BIN." && device->GetMode() == SimulatedDevice::Mode::Bootloader) {
            EXPECT_TRUE(device->WaitForEvent("drive E refuses to create FIRMWARE.BIN", 10s));
        }
    });
    UserGoesAhead();

    Upgrade();

    const Events lines = LogLines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(Events(lines.end() - 3, lines.end()),
              (Events{"Error: FIRMWARE.BIN on E:\\ does not match the selected file.",
                      "Upgrade failed. Please reset the device and try again.", ""}));
    const std::vector<std::string> events = device->Events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "STARTAPP.DEL deleted"), 0);
    EXPECT_EQ(device->GetMode(), SimulatedDevice::Mode::Bootloader);
    EXPECT_TRUE(fs::exists(device->DriveRoot() / "STARTAPP.DEL"));
    EXPECT_TRUE(CommandsEnabled());
    ExpectImageUntouched();
}

// A second device is plugged in while the upgraded one waits in its
// bootloader for a power cycle: its port is the only new one, and it answers,
// but a device with its drive still attached runs no application.
TEST_F(EndToEndTest, DevicePluggedInDuringTheBootloaderIsNotTakenForTheUpgradedOne)
{
    StartDevice(SimulatedDevice::Start::Application, {"no-restart"});
    std::unique_ptr<SimulatedDevice> pluggedIn;
    PlayThePowerCycle([&](const std::string& line) {
        if (line == "Upgrading with KZ_2_1_0_7.BIN.")
            pluggedIn = MakeDevice("ZIR Virtual Port (COM6)", 'F', SimulatedDevice::Start::Application);
    });
    UserGoesAhead();

    Upgrade();

    const Events lines = LogLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Please remove power from the device."), lines.end());
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "Upgrade successful.");
    EXPECT_TRUE(runningAtSuccess);
    ASSERT_TRUE(pluggedIn);
    const std::vector<std::string> events = pluggedIn->Events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "received info request"), 0) << "the newcomer was asked";
}

// A drive that comes back at the next letter after each power cycle, as a
// desktop mounts it at a new folder. The guided power cycle ends in the new
// application; the folder left behind is never written to, and the log names
// drive E throughout.
TEST_F(EndToEndTest, PowerCycleOfADriveThatRemountsElsewhere)
{
    StartDevice(SimulatedDevice::Start::Application, {"no-restart", "remounts"});
    PlayThePowerCycle();
    UserGoesAhead();
    Upgrade();
    EXPECT_EQ(LogLines(), (Events{"Resetting target.", "ZIRBootload found at E:\\", "Erasing old firmware",
                                  "Upgrading with KZ_2_1_0_7.BIN.", "Please remove power from the device.",
                                  "Thank you... Please wait (4)", "Thank you... Please wait (3)",
                                  "Thank you... Please wait (2)", "Thank you... Please wait (1)",
                                  "Please connect power to the device again.", "Upgrade successful.", ""}));
    EXPECT_TRUE(runningAtSuccess);
    EXPECT_EQ(device->Flash(), BuildImage(kNewImage));
    EXPECT_TRUE(fs::is_empty(dir.Path() / "drives" / "E")) << "the folder left behind was written to";
    EXPECT_TRUE(CommandsEnabled());
}

// The user cycles the power as the erase begins, and the drive is back at F
// before the program touches it: the whole upgrade goes to F, the log reads as
// an ordinary run on E.
TEST_F(EndToEndTest, DriveBackAtAnotherLetterIsFollowed)
{
    StartDevice(SimulatedDevice::Start::Bootloader, {"remounts"});
    onLine = [this](const std::string& line) {
        if (line != "Erasing old firmware")
            return;
        device->PowerOff();
        const std::size_t mark = device->EventCount();
        device->PowerOn();
        EXPECT_TRUE(device->WaitForEvent("attached drive F", 10s, mark));
    };
    UserGoesAhead();
    Upgrade();
    EXPECT_EQ(Taken(),
              (Events{"[log] No operational Kz/Jt devices found.", "[log] Searching for ZIRBootload drive(s).",
                      "[log] ZIRBootload found at E:\\", "[box] JtKzUpgrader: Upgrading device mapped to drive E",
                      "[file]", "[compare] 2.1.0.7 0x5A5A Dec  1 2026 09:30:00 | 0.0.1.0.5.2 0x1A2B Unknown",
                      "[log] Upgrading device mapped to drive E:\\", "[log] Erasing old firmware",
                      "[log] Upgrading with KZ_2_1_0_7.BIN.", "[sleep 8000]", "[log] Upgrade successful.", "[log] "}));
    EXPECT_EQ(device->Flash(), BuildImage(kNewImage));
    EXPECT_EQ(device->GetMode(), SimulatedDevice::Mode::Application);
    EXPECT_TRUE(fs::is_empty(dir.Path() / "drives" / "E")) << "the folder left behind was written to";
    EXPECT_TRUE(CommandsEnabled());
    ExpectImageUntouched();
}

} // namespace
