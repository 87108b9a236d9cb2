// Pairing a device's port with its bootloader drive on the system host, seen
// through a umockdev testbed (see UmockdevRun.h). umockdev's description
// files carry no comments, so umockdev/bench.umockdev is described here: two
// ZIR devices, each a USB device with a CDC-ACM interface (its tty) and a
// mass-storage interface (its disk and the partition labelled ZIRBootload):
// one on root port 1-2 (ttyACM0, sdb1), one behind a hub on 1-4, at its
// port 3 (ttyACM1, sdc1). Beside them a SATA disk (sda1) and the board's
// serial port (ttyS0), which hang on no USB device.
#include "host/DeviceHost.h"
#include "host/SystemHostLinux.h"
#include "host/UsbLocation.h"

#include "support/TempDir.h"

#include "UmockdevRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

constexpr char kOnRootPort[] = "/devices/pci0000:00/0000:00:14.0/usb1/1-2";
constexpr char kBehindHub[] = "/devices/pci0000:00/0000:00:14.0/usb1/1-4/1-4.3";

TEST(LinuxHostUsbLocation, PairsEachDevicesPortWithItsOwnDriveAndNothingElse)
{
    if (!InsideUmockdevTestbed()) {
        RunInsideUmockdevTestbed(JTKZ_UMOCKDEV_BENCH);
        return;
    }
    ASSERT_TRUE(qEnvironmentVariableIsSet("UMOCKDEV_DIR")) << "not inside a umockdev testbed";

    // Drives as a desktop mounts them; the host finds each mount point's
    // device in the table without touching the mount.
    const TempDir dir;
    std::ofstream(dir / "mounts") << "/dev/sda1 / ext4 rw 0 0\n"
                                     "/dev/sdb1 /media/tech/ZIRBootload vfat rw 0 0\n"
                                     "/dev/sdc1 /media/tech/ZIRBootload1 vfat rw 0 0\n";
    const std::unique_ptr<DeviceHost> host = MakeLinuxHost(dir / "mounts");

    const struct {
        std::string port, disk, mountPoint, location;
    } devices[] = {
        {"/dev/ttyACM0", "/dev/sdb", "/media/tech/ZIRBootload", kOnRootPort},
        // The nearest USB device, not the hub it is plugged into: otherwise
        // every device behind one hub would share a location.
        {"/dev/ttyACM1", "/dev/sdc", "/media/tech/ZIRBootload1", kBehindHub},
    };
    for (const auto& device : devices) {
        EXPECT_EQ(host->PortLocation(device.port), device.location) << device.port;
        HostDrive drive;
        drive.root = device.mountPoint;
        EXPECT_EQ(host->DriveLocation(drive), device.location) << device.mountPoint;
        EXPECT_EQ(UsbLocationOfBlockDevice(device.disk), device.location) << device.disk;
        // A link to the partition, as /dev/disk/by-label/ZIRBootload is one,
        // hangs where the partition does. The link leads to the testbed's
        // node: resolving a path follows no redirection of umockdev's.
        const std::string partition = device.disk + "1";
        const std::filesystem::path link = dir / (std::filesystem::path(partition).filename().string() + "-link");
        std::filesystem::create_symlink(qEnvironmentVariable("UMOCKDEV_DIR").toStdString() + partition, link);
        EXPECT_EQ(UsbLocationOfBlockDevice(partition), device.location) << partition;
        EXPECT_EQ(UsbLocationOfBlockDevice(link.string()), device.location) << link;
    }
    HostDrive systemDisk;
    systemDisk.root = "/";
    EXPECT_EQ(host->DriveLocation(systemDisk), "");
}

TEST(LinuxHostUsbLocation, NoLocationForWhatHangsOnNoUsbDevice)
{
    if (!InsideUmockdevTestbed()) {
        RunInsideUmockdevTestbed(JTKZ_UMOCKDEV_BENCH);
        return;
    }
    ASSERT_TRUE(qEnvironmentVariableIsSet("UMOCKDEV_DIR")) << "not inside a umockdev testbed";
    const std::unique_ptr<DeviceHost> host = MakeSystemHost();
    for (const char* port : {"/dev/ttyS0", "/dev/ttyACM7", "", "/"})
        EXPECT_EQ(host->PortLocation(port), "") << port;
    for (const char* drive : {"/dev/sda1", "/dev/sdz1", ""})
        EXPECT_EQ(UsbLocationOfBlockDevice(drive), "") << drive;
    // A drive nobody mounted has no mount point the host could look up.
    HostDrive unmounted;
    unmounted.root = "/media/nobody/ZIRBootload";
    EXPECT_EQ(host->DriveLocation(unmounted), "");
}

} // namespace
