#include "bench/AttachedDevices.h"

#include "device/PortList.h"
#include "device/TargetProtocol.h"
#include "firmware/DriveTargetInfo.h"
#include "host/TextConversion.h"
#include "upgrade/BootloaderSearch.h"

#include <filesystem>

namespace {

// A drive given as "/media/zir/" is the one listed as "/media/zir".
std::string WithoutTrailingSeparator(std::string path)
{
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\'))
        path.pop_back();
    return path;
}

bool SamePath(const AttachedDevice& device, const std::string& wanted)
{
    if (device.reach == AttachedDevice::Reach::Port)
        return device.path == wanted;
    return WithoutTrailingSeparator(device.path) == WithoutTrailingSeparator(wanted);
}

} // namespace

std::vector<AttachedDevice> FindAttachedDevices(DeviceHost& host)
{
    std::vector<AttachedDevice> devices;
    const PortList ports(host);
    for (std::size_t i = 0; i < ports.Ports().size(); ++i) {
        AttachedDevice device{AttachedDevice::Reach::Port, ports.Names()[i], ports.Ports()[i], false, {}, {}, {}};
        if (ports.SystemNames()[i] != ports.Names()[i])
            device.systemName = ports.SystemNames()[i];
        devices.push_back(std::move(device));
    }
    for (const HostDrive& drive : host.ListDrives())
        if (IsBootloaderDrive(drive))
            devices.push_back({AttachedDevice::Reach::Drive, drive.logName, drive.root, false, {}, {}, {}});
    return devices;
}

void ReadDeviceInfo(DeviceHost& host, AttachedDevice& device)
{
    if (device.reach == AttachedDevice::Reach::Drive) {
        const auto freeBytes = [&]() -> std::optional<std::uint64_t> {
            for (const HostDrive& d : host.ListDrives())
                if (d.root == device.path)
                    return d.freeBytes;
            return std::nullopt;
        };
        const DriveTarget target = ReadDriveTarget(PathFromUtf8(device.path), freeBytes);
        device.answered = true;
        device.info = target.info;
        device.kz1 = target.kz1;
        return;
    }
    if (IsNoPort(device.path)) {
        device.answered = false;
        return;
    }
    const TargetInfoAnswer answer = AskTargetInfo(host, device.path);
    device.answered = answer.answered;
    if (device.answered) {
        device.info = answer.info;
        device.kz1 = answer.kz1;
    }
}

std::string DeviceLocation(DeviceHost& host, const AttachedDevice& device, const std::vector<HostDrive>& drives)
{
    if (device.reach == AttachedDevice::Reach::Port)
        return host.PortLocation(device.path);
    for (const HostDrive& drive : drives)
        if (drive.root == device.path)
            return host.DriveLocation(drive);
    return {};
}

std::string DescribeReach(const AttachedDevice& device)
{
    if (device.reach == AttachedDevice::Reach::Port)
        return "serial port " + device.name + " (" + device.path + ")";
    return "bootloader drive " + device.name + " (" + device.path + ")";
}

std::optional<AttachedDevice> MatchDevice(const std::vector<AttachedDevice>& devices, AttachedDevice::Reach reach,
                                          const std::string& wanted, std::vector<AttachedDevice>* ambiguous)
{
    for (const AttachedDevice& d : devices)
        if (d.reach == reach && d.name == wanted)
            return d;
    for (const AttachedDevice& d : devices)
        if (d.reach == reach && !d.systemName.empty() && d.systemName == wanted)
            return d;
    for (const AttachedDevice& d : devices)
        if (d.reach == reach && SamePath(d, wanted))
            return d;
    std::vector<AttachedDevice> containing;
    for (const AttachedDevice& d : devices)
        if (d.reach == reach && !wanted.empty() && d.name.find(wanted) != std::string::npos)
            containing.push_back(d);
    if (containing.size() == 1)
        return containing.front();
    if (ambiguous)
        *ambiguous = containing.size() > 1 ? containing : std::vector<AttachedDevice>{};
    return std::nullopt;
}
