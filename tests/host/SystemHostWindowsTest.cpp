#include "device/PortList.h"
#include "firmware/DriveTargetInfo.h"
#include "host/DeviceHost.h"
#include "support/LocationPathsShim.h"
#include "support/MountedDrive.h"
#include "support/RegisteredPort.h"
#include "support/ScriptNames.h"
#include "support/WineEnvironment.h"
#include "upgrade/BootloaderSearch.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

const char* const kReadme = "<PRE>\r\nVersion  : 1.0.5.2\r\nCRC      : 0x1A2B\r\n</PRE>\r\n";

// Drives and ports come and go as on a PC while the program runs: each test
// adds its own and they leave with it.
class WindowsHostTest : public ::testing::Test {
protected:
    // A fresh Unix folder for drive `letter`, with README.HTM when asked.
    std::string DriveFolder(char letter, bool readme)
    {
        const std::string folder = ScratchFolder() + "/" + test + "-" + letter;
        fs::create_directories(DosPathOf(folder));
        if (readme)
            std::ofstream(DosPathOf(folder) / "README.HTM", std::ios::binary) << kReadme;
        return folder;
    }

    std::vector<HostDrive> Drives() { return host->ListDrives(); }

    std::unique_ptr<DeviceHost> host = MakeSystemHost();
    std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
};

std::vector<std::string> Roots(const std::vector<HostDrive>& drives)
{
    std::vector<std::string> roots;
    for (const HostDrive& d : drives)
        roots.push_back(d.root);
    return roots;
}

TEST_F(WindowsHostTest, ListsOnlyDrivesHoldingTheReadmeWithTheirNamesAndLabels)
{
    const MountedDrive e('E', DriveFolder('E', true), kBootloaderLabel);
    const MountedDrive f('F', DriveFolder('F', false), kBootloaderLabel);
    const MountedDrive g('G', DriveFolder('G', true), "USB STICK");

    const std::vector<HostDrive> drives = Drives();
    ASSERT_EQ(Roots(drives), (std::vector<std::string>{"E:\\", "G:\\"}));
    EXPECT_EQ(drives[0].label, kBootloaderLabel);
    EXPECT_EQ(drives[0].logName, "E:\\");
    EXPECT_EQ(drives[0].boxName, "E");
    EXPECT_EQ(drives[1].label, "USB STICK");
    EXPECT_EQ(drives[1].boxName, "G");
    EXPECT_EQ(PickBootloaderDrive(drives)->root, "E:\\");
}

// Only local disks can be a device's drive; a share or a disc is never asked,
// as a dead server would stall whoever lists the drives.
TEST_F(WindowsHostTest, ListsOnlyRemovableAndFixedDrives)
{
    const MountedDrive e('E', DriveFolder('E', true), kBootloaderLabel, DRIVE_REMOVABLE);
    const MountedDrive f('F', DriveFolder('F', true), kBootloaderLabel, DRIVE_FIXED);
    const MountedDrive g('G', DriveFolder('G', true), kBootloaderLabel, DRIVE_REMOTE);
    const MountedDrive h('H', DriveFolder('H', true), kBootloaderLabel, DRIVE_CDROM);
    ASSERT_EQ(GetDriveTypeA("G:\\"), static_cast<UINT>(DRIVE_REMOTE)) << "Wine made no network drive";
    EXPECT_EQ(Roots(Drives()), (std::vector<std::string>{"E:\\", "F:\\"}));
}

TEST_F(WindowsHostTest, FreeBytesAreThoseOfTheVolume)
{
    const std::string folder = DriveFolder('E', true);
    const MountedDrive e('E', folder, kBootloaderLabel);
    const auto freeNow = [&] {
        ULARGE_INTEGER free{};
        EXPECT_TRUE(GetDiskFreeSpaceExA(DosPathOf(folder).string().c_str(), nullptr, nullptr, &free));
        return static_cast<double>(free.QuadPart);
    };
    // The scratch folder's file system is shared with whatever else runs,
    // which may write hundreds of megabytes a second: the listing is read
    // between two reads of the volume that agree.
    const double tolerance = 64.0 * 1024 * 1024;
    std::vector<HostDrive> drives;
    double before = 0;
    double after = 0;
    for (int attempt = 0; attempt < 20; ++attempt) {
        before = freeNow();
        drives = Drives();
        after = freeNow();
        if (std::abs(before - after) <= tolerance)
            break;
    }
    ASSERT_EQ(drives.size(), 1u);
    const auto listed = static_cast<double>(drives[0].freeBytes);
    EXPECT_GE(listed, std::min(before, after) - tolerance);
    EXPECT_LE(listed, std::max(before, after) + tolerance);
    EXPECT_GT(drives[0].freeBytes, 0u);
}

TEST_F(WindowsHostTest, DriveIsListedWhileAttachedOnly)
{
    const std::string folder = DriveFolder('E', true);
    EXPECT_TRUE(Drives().empty());
    {
        const MountedDrive e('E', folder, kBootloaderLabel);
        EXPECT_EQ(Roots(Drives()), (std::vector<std::string>{"E:\\"}));
    }
    EXPECT_TRUE(Drives().empty());
    const MountedDrive again('Z' - 1, folder, kBootloaderLabel);
    EXPECT_EQ(Roots(Drives()), (std::vector<std::string>{"Y:\\"}));
}

TEST_F(WindowsHostTest, DriveTargetIsReadFromTheDriveThroughItsRoot)
{
    // A KZ1's FIRMWARE.BIN has exactly kKz1DriveSize bytes.
    for (const std::uint64_t size : {std::uint64_t{4096}, kKz1DriveSize}) {
        SCOPED_TRACE(size);
        const std::string folder = DriveFolder('E', true);
        std::ofstream(DosPathOf(folder) / "FIRMWARE.BIN", std::ios::binary) << std::string(size, '\x5A');
        const MountedDrive e('E', folder, kBootloaderLabel);
        const std::vector<HostDrive> drives = Drives();
        ASSERT_EQ(drives.size(), 1u);
        const DriveTarget target = ReadDriveTarget(drives[0].root, [] { return std::optional<std::uint64_t>(); });
        EXPECT_EQ(target.info, (VersionInfo{"0.0.1.0.5.2", "0x1A2B", "Unknown"}));
        EXPECT_EQ(target.kz1, size == kKz1DriveSize);
    }
}

TEST_F(WindowsHostTest, ListsPortsByFriendlyNameWithTheirComNumbers)
{
    struct Case {
        const char* name;
        const char* id; // none: not listed
    };
    const Case cases[] = {
        {"ZIR Virtual Port (COM5)", "5"},
        {"USB Serial Port (COM12)", "12"},
        {"ZIR Composite Device", nullptr},
        // COM5 once cut to 16 bits: it must not lead to the device on COM5.
        {"ZIR Virtual Port (COM65541)", "0"},
        // Letters of any script come through whole.
        {kScriptPortName, "5"},
    };
    std::vector<std::unique_ptr<RegisteredPort>> plugged;
    for (const Case& c : cases)
        plugged.push_back(std::make_unique<RegisteredPort>(c.name, "DEV" + std::to_string(plugged.size())));

    std::map<std::string, std::string> seen;
    for (const HostPort& p : host->ListPorts())
        seen[p.friendlyName] = p.id;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.id)
            EXPECT_EQ(seen[c.name], c.id);
        else
            EXPECT_EQ(seen.count(c.name), 0u);
    }
}

// Windows' in-box driver names every USB serial port "USB Serial Device
// (COMn)" and keeps the device's product string as its bus-reported
// description: the host names the port after that string as well, the
// program's ports are those where either name says ZIR, and a port with
// both names is one port.
TEST_F(WindowsHostTest, PortsAreNamedAfterTheirBusReportedDescriptionToo)
{
    struct Case {
        const char* name;
        const char* description; // none: the device reported none
        const char* id;
        const char* productName;
        const char* listedAs;       // by the program's port list; none: not its port
        bool ofAnotherType = false; // the description is no string property
    };
    const Case cases[] = {
        {"USB Serial Device (COM7)", "ZIR Virtual Port", "7", "ZIR Virtual Port (COM7)", "ZIR Virtual Port (COM7)"},
        {"USB Serial Port (COM3)", "FT232R USB UART", "3", "FT232R USB UART (COM3)", nullptr},
        {"ZIR Virtual Port (COM5)", "ZIR Virtual Port", "5", "ZIR Virtual Port (COM5)", "ZIR Virtual Port (COM5)"},
        {"ZIR Virtual Port (COM6)", nullptr, "6", "", "ZIR Virtual Port (COM6)"},
        {"USB Serial Device (COM9)", kScriptFile, "9", "", nullptr},
        // Only a string property is the device's product string.
        {"USB Serial Device (COM8)", "ZIR Virtual Port", "8", "", nullptr, true},
    };
    std::vector<std::unique_ptr<RegisteredPort>> plugged;
    for (const Case& c : cases) {
        const std::string instance = "DEV" + std::to_string(plugged.size());
        plugged.push_back(c.description
                              ? std::make_unique<RegisteredPort>(
                                    c.name, instance, RegisteredPort::BusReported{c.description, {}, c.ofAnotherType})
                              : std::make_unique<RegisteredPort>(c.name, instance));
    }
    // Letters of any script come through whole.
    const std::string scriptProduct = std::string(kScriptFile) + " (COM9)";

    std::map<std::string, HostPort> seen;
    for (const HostPort& p : host->ListPorts())
        seen[p.friendlyName] = p;
    const PortList list(*host);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(seen.count(c.name), 1u);
        EXPECT_EQ(seen[c.name].id, c.id);
        EXPECT_EQ(seen[c.name].productName, std::string(c.id) == "9" ? scriptProduct : c.productName);
        const auto at = std::find(list.Ports().begin(), list.Ports().end(), c.id);
        if (!c.listedAs) {
            EXPECT_EQ(at, list.Ports().end());
            continue;
        }
        ASSERT_EQ(std::count(list.Ports().begin(), list.Ports().end(), c.id), 1);
        const auto i = static_cast<std::size_t>(at - list.Ports().begin());
        EXPECT_EQ(list.Names()[i], c.listedAs);
        EXPECT_EQ(list.SystemNames()[i], c.name);
    }
}

TEST_F(WindowsHostTest, LabelsKeepLettersOfAnyScript)
{
    const std::string label = std::string("USB ") + kScriptFile;
    const MountedDrive e('E', DriveFolder('E', true), label);

    const std::vector<HostDrive> drives = Drives();
    ASSERT_EQ(drives.size(), 1u);
    EXPECT_EQ(drives[0].label, label);
}

TEST_F(WindowsHostTest, PortIsListedWhilePluggedInOnly)
{
    const auto listed = [&] {
        const std::vector<HostPort> ports = host->ListPorts();
        return std::any_of(ports.begin(), ports.end(),
                           [](const HostPort& p) { return p.friendlyName == "ZIR Virtual Port (COM6)"; });
    };
    EXPECT_FALSE(listed());
    {
        const RegisteredPort zir("ZIR Virtual Port (COM6)", "ZIR3");
        EXPECT_TRUE(listed());
    }
    EXPECT_FALSE(listed());
}

// A port's USB location is that of the USB device above it; Wine's devices
// carry no location paths, so the device's instance id stands for it, and
// each device has its own. Wine's drives hang on no USB device at all.
TEST_F(WindowsHostTest, PortsTellTheirOwnUsbDeviceAndDrivesOnNoUsbDeviceNone)
{
    const RegisteredPort first("ZIR Virtual Port (COM5)", "KZ0042");
    const RegisteredPort second("ZIR Virtual Port (COM6)", "KZ0043");
    EXPECT_EQ(host->PortLocation("5"), "USB\\VID_5A49&PID_4B5A\\KZ0042");
    EXPECT_EQ(host->PortLocation("6"), "USB\\VID_5A49&PID_4B5A\\KZ0043");
    EXPECT_EQ(host->PortLocation("7"), "");

    const MountedDrive e('E', DriveFolder('E', true), kBootloaderLabel);
    const std::vector<HostDrive> drives = Drives();
    ASSERT_EQ(Roots(drives), std::vector<std::string>{"E:\\"});
    EXPECT_EQ(host->DriveLocation(drives[0]), "");
    HostDrive elsewhere;
    elsewhere.root = "/media/ZIRBootload";
    EXPECT_EQ(host->DriveLocation(elsewhere), "");
}

// On a PC, a port's USB location is the first location path of the USB
// device above it; its instance id stands in only where the device has none.
TEST_F(WindowsHostTest, PortLocationIsTheFirstLocationPathOfItsUsbDevice)
{
    struct Case {
        const char* port;
        const char* instance;
        std::vector<std::string> paths;
        const char* location;
    };
    const Case cases[] = {
        {"5",
         "KZ0042",
         {"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)", "ACPI(_SB_)#ACPI(PCI0)#ACPI(XHC_)#ACPI(RHUB)#ACPI(HS02)"},
         "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)"},
        {"6",
         "KZ0043",
         {"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(3)#USB(1)"},
         "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(3)#USB(1)"},
        {"7", "KZ0044", {}, "USB\\VID_5A49&PID_4B5A\\KZ0044"},
        // On the in-box driver, named after its bus-reported description.
        {"8", "KZ0045", {"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(4)"}, "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(4)"},
    };
    const LocationPathsShim shim;
    std::vector<std::unique_ptr<RegisteredPort>> plugged;
    for (const Case& c : cases) {
        const bool inBox = std::string(c.port) == "8";
        const std::string name = std::string(inBox ? "USB Serial Device (COM" : "ZIR Virtual Port (COM") + c.port + ")";
        if (inBox)
            plugged.push_back(std::make_unique<RegisteredPort>(
                name, c.instance, RegisteredPort::BusReported{"ZIR Virtual Port", c.paths}));
        else
            plugged.push_back(c.paths.empty() ? std::make_unique<RegisteredPort>(name, c.instance)
                                              : std::make_unique<RegisteredPort>(name, c.instance, c.paths));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.instance);
        EXPECT_EQ(host->PortLocation(c.port), c.location);
    }
}

} // namespace
