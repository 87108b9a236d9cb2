#pragma once

#include <filesystem>
#include <string>

// Where a device hangs on the USB tree: the path in sysfs of the USB device
// whose interfaces carry it ("/devices/pci0000:00/0000:00:14.0/usb1/1-2").
// A ZIR device's serial interface and the mass-storage interface of its
// bootloader share that USB device, so the same path pairs its port with its
// drive. Empty when the node does not hang on a USB device or sysfs cannot
// tell. `sysRoot` is where sysfs is mounted.

// For a terminal device such as "/dev/ttyACM0".
std::string UsbLocationOfTty(const std::string& devicePath, const std::filesystem::path& sysRoot = "/sys");

// For a block device or partition such as "/dev/sdb1" (a link to one, as in
// /dev/disk/by-label, is followed).
std::string UsbLocationOfBlockDevice(const std::string& devicePath, const std::filesystem::path& sysRoot = "/sys");
