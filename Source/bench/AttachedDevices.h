#pragma once

#include "firmware/VersionInfo.h"
#include "host/DeviceHost.h"

#include <optional>
#include <string>
#include <vector>

// A device on the bench as the console program names it: by its serial port
// while its application runs, by its bootloader drive while it waits there.
struct AttachedDevice {
    enum class Reach { Port, Drive };
    Reach reach = Reach::Port;
    std::string name; // the port's friendly name, or the drive as the log names it
    std::string path; // the port's id (its device path on Linux), or the drive's root

    // Filled in by ReadDeviceInfo.
    bool answered = false; // the port answered the information request; a drive's README.HTM is always read
    VersionInfo info;
    std::optional<bool> kz1; // none when the device did not answer

    // A port's name as the system's own tools show it, where the program
    // names it otherwise (after its product string); empty for the rest.
    std::string systemName;
};

// Every ZIR port and every bootloader drive the host lists, ports first, in
// the host's order; nothing is asked of them.
std::vector<AttachedDevice> FindAttachedDevices(DeviceHost& host);

// Asks the device as the window program asks it: the information request
// over its port, or README.HTM on its drive. Leaves the process's KZ1 mark
// as it was, so that listing a KZ1 beside another device changes nothing of
// what an upgrade accepts.
void ReadDeviceInfo(DeviceHost& host, AttachedDevice& device);

// Where the device hangs on the USB tree, as the host tells it; `drives` is
// the host's listing, which a drive's place is asked by. Empty when unknown.
std::string DeviceLocation(DeviceHost& host, const AttachedDevice& device, const std::vector<HostDrive>& drives);

// "serial port NAME (PATH)" or "bootloader drive NAME (PATH)".
std::string DescribeReach(const AttachedDevice& device);

// The device whose name or path is `wanted` among those reached as `reach`:
// a whole name first, then a whole system name, then a whole path, then the
// one name containing it.
// None when nothing matches; `ambiguous` then lists the devices whose names
// contain it when there are several.
std::optional<AttachedDevice> MatchDevice(const std::vector<AttachedDevice>& devices, AttachedDevice::Reach reach,
                                          const std::string& wanted, std::vector<AttachedDevice>* ambiguous);
