#include "host/UsbLocationWindows.h"

#include "host/UsbInstanceId.h"
#include "host/WideText.h"
#include "host/Win32Handle.h"

#include <windows.h>

#include <cfgmgr32.h>
#include <setupapi.h>
#include <winioctl.h>

#include <optional>
#include <vector>

namespace {

// The disk device interface class, spelt out so that no GUID library is needed.
const GUID kDiskInterface = {0x53f56307, 0xb6bf, 0x11d0, {0x94, 0xf2, 0x00, 0xa0, 0xc9, 0x1e, 0xfb, 0x8b}};

// A device tree's nesting is a handful of levels; the bound only guards a
// tree that changes while it is walked.
constexpr int kMaxDepth = 32;

std::string InstanceId(DEVINST node)
{
    wchar_t id[MAX_DEVICE_ID_LEN + 1] = {};
    if (CM_Get_Device_IDW(node, id, MAX_DEVICE_ID_LEN + 1, 0) != CR_SUCCESS)
        return {};
    return Utf8(id);
}

// The first of the node's location paths; empty when it has none.
std::string LocationPath(DEVINST node)
{
    ULONG size = 0;
    if (CM_Get_DevNode_Registry_PropertyW(node, CM_DRP_LOCATION_PATHS, nullptr, nullptr, &size, 0) != CR_BUFFER_SMALL ||
        size == 0)
        return {};
    // The size is in bytes; two more units end the list even if the system did not.
    std::vector<wchar_t> paths(size / sizeof(wchar_t) + 2, L'\0');
    if (CM_Get_DevNode_Registry_PropertyW(node, CM_DRP_LOCATION_PATHS, nullptr, paths.data(), &size, 0) != CR_SUCCESS)
        return {};
    return Utf8(paths.data());
}

// No access is asked for: the device number needs none, and a volume in use
// by the upgrade must not be locked out.
std::optional<STORAGE_DEVICE_NUMBER> DeviceNumber(const wchar_t* path)
{
    const UniqueHandle device(
        CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    STORAGE_DEVICE_NUMBER number{};
    DWORD bytes = 0;
    if (!device.valid() || !DeviceIoControl(device.get(), IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number,
                                            sizeof number, &bytes, nullptr))
        return std::nullopt;
    return number;
}

// The disk device node whose number is `wanted`; none when no present disk has it.
std::optional<DEVINST> DiskWithNumber(const STORAGE_DEVICE_NUMBER& wanted)
{
    const UniqueDeviceList disks(
        SetupDiGetClassDevsW(&kDiskInterface, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
    if (!disks.valid())
        return std::nullopt;
    SP_DEVICE_INTERFACE_DATA disk{};
    disk.cbSize = sizeof disk;
    for (DWORD index = 0; SetupDiEnumDeviceInterfaces(disks.get(), nullptr, &kDiskInterface, index, &disk); ++index) {
        DWORD size = 0;
        SetupDiGetDeviceInterfaceDetailW(disks.get(), &disk, nullptr, 0, &size, nullptr);
        if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W))
            continue;
        std::vector<char> buffer(size);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
        detail->cbSize = sizeof *detail;
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof device;
        if (!SetupDiGetDeviceInterfaceDetailW(disks.get(), &disk, detail, size, nullptr, &device))
            continue;
        const auto number = DeviceNumber(detail->DevicePath);
        if (number && number->DeviceType == wanted.DeviceType && number->DeviceNumber == wanted.DeviceNumber)
            return device.DevInst;
    }
    return std::nullopt;
}

} // namespace

std::string UsbLocationOfDeviceNode(unsigned long devNode)
{
    DEVINST node = devNode;
    for (int depth = 0; depth < kMaxDepth; ++depth) {
        const std::string id = InstanceId(node);
        if (id.empty())
            return {};
        if (IsUsbDeviceInstanceId(id)) {
            const std::string path = LocationPath(node);
            return path.empty() ? id : path;
        }
        DEVINST parent = 0;
        if (CM_Get_Parent(&parent, node, 0) != CR_SUCCESS)
            return {};
        node = parent;
    }
    return {};
}

std::string UsbLocationOfDriveLetter(char letter)
{
    const wchar_t volume[] = {L'\\', L'\\', L'.', L'\\', static_cast<wchar_t>(letter), L':', L'\0'};
    const auto number = DeviceNumber(volume);
    if (!number)
        return {};
    const auto disk = DiskWithNumber(*number);
    return disk ? UsbLocationOfDeviceNode(*disk) : std::string();
}
