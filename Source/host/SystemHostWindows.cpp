#include "host/DeviceHost.h"
#include "host/PortNames.h"
#include "host/UsbLocationWindows.h"
#include "host/WideText.h"
#include "host/Win32Handle.h"

#include <windows.h>

#include <cfgmgr32.h>
#include <devpropdef.h>
#include <setupapi.h>

// MinGW's setupapi.h leaves it out; its import library has it.
extern "C" WINSETUPAPI BOOL WINAPI SetupDiGetDevicePropertyW(HDEVINFO, PSP_DEVINFO_DATA, const DEVPROPKEY*,
                                                             DEVPROPTYPE*, PBYTE, DWORD, PDWORD, DWORD);

namespace {

// DEVPKEY_Device_BusReportedDeviceDesc, spelt out so that no GUID library is
// needed: the product string the device gave on the bus.
const DEVPROPKEY kBusReportedDeviceDesc = {
    {0x540b947e, 0x8b40, 0x45bc, {0xa8, 0xa2, 0x6a, 0x0b, 0x89, 0x4c, 0xbd, 0xa2}}, 4};

// A text property read by `get(buffer, bytes, &needed)`, which reports
// failure as SetupAPI does; the buffer grows as often as the call asks.
// Empty when the device has no such property or it cannot be read.
template <typename Get> std::string TextProperty(Get get)
{
    std::wstring buffer;
    DWORD size = 0;
    while (!get(reinterpret_cast<PBYTE>(buffer.data()), static_cast<DWORD>(buffer.size() * sizeof(wchar_t)), &size)) {
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size <= buffer.size() * sizeof(wchar_t))
            return {};
        buffer.assign(size / sizeof(wchar_t) + 1, L'\0');
    }
    return Utf8(buffer.c_str());
}

// The friendly name that the device's driver gave it.
std::string SystemFriendlyName(HDEVINFO devices, SP_DEVINFO_DATA& device)
{
    return TextProperty([&](PBYTE buffer, DWORD bytes, DWORD* size) {
        return SetupDiGetDeviceRegistryPropertyW(devices, &device, SPDRP_FRIENDLYNAME, nullptr, buffer, bytes, size);
    });
}

// The product string the device reported on the USB bus, which Windows keeps
// apart from the friendly name (the in-box USB serial driver's is "USB
// Serial Device (COMn)" for every device).
std::string BusReportedDescription(HDEVINFO devices, SP_DEVINFO_DATA& device)
{
    DEVPROPTYPE type = DEVPROP_TYPE_EMPTY;
    std::string text = TextProperty([&](PBYTE buffer, DWORD bytes, DWORD* size) {
        return SetupDiGetDevicePropertyW(devices, &device, &kBusReportedDeviceDesc, &type, buffer, bytes, size, 0);
    });
    return type == DEVPROP_TYPE_STRING ? text : std::string();
}

// A number beyond 16 bits names no port: cut to 16 bits it would name
// another device's port, which the program must never ask.
PortId ComPortId(std::uint32_t number)
{
    return number > 0xFFFF ? "0" : std::to_string(number);
}

// Every present device that names a COM port, whatever its class: the
// friendly name decides. Calls `each` with the port and its device node.
// A port whose device reported a product string is also named after it, as
// the Linux host names every port.
template <typename Each> void EnumerateComDevices(Each each)
{
    const UniqueDeviceList devices(SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES));
    if (!devices.valid())
        return;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD index = 0; SetupDiEnumDeviceInfo(devices.get(), index, &device); ++index) {
        std::string name = SystemFriendlyName(devices.get(), device);
        const auto number = ComNumberOfFriendlyName(name);
        if (!number)
            continue;
        const std::string product = BusReportedDescription(devices.get(), device);
        HostPort port{std::move(name), ComPortId(*number), {}};
        if (!product.empty())
            port.productName = FriendlyNameOf({}, product, "COM" + std::to_string(*number));
        each(std::move(port), device.DevInst);
    }
}

constexpr DWORD kLabelBufferSize = 1024;

bool FileExists(const std::string& path)
{
    return GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::optional<std::string> VolumeLabel(const std::string& root)
{
    wchar_t label[kLabelBufferSize] = {};
    if (!GetVolumeInformationW(Wide(root).c_str(), label, kLabelBufferSize, nullptr, nullptr, nullptr, nullptr, 0))
        return std::nullopt;
    return Utf8(label);
}

std::uint64_t FreeBytes(const std::string& root)
{
    ULARGE_INTEGER totalFree{};
    if (GetDiskFreeSpaceExW(Wide(root).c_str(), nullptr, nullptr, &totalFree) != 1)
        return 0;
    return totalFree.QuadPart;
}

class WindowsHost final : public DeviceHost {
public:
    std::vector<HostPort> ListPorts() override
    {
        std::vector<HostPort> ports;
        EnumerateComDevices([&ports](HostPort port, DEVINST) { ports.push_back(std::move(port)); });
        return ports;
    }

    std::string PortLocation(const PortId& port) override
    {
        std::string location;
        EnumerateComDevices([&](const HostPort& listed, DEVINST node) {
            if (listed.id == port && location.empty())
                location = UsbLocationOfDeviceNode(node);
        });
        return location;
    }

    // A drive's root is "E:\".
    std::string DriveLocation(const HostDrive& drive) override
    {
        if (drive.root.size() != 3 || drive.root.compare(1, 2, ":\\") != 0)
            return {};
        return UsbLocationOfDriveLetter(drive.root[0]);
    }

    // Only drives holding README.HTM are candidates; a drive without a medium
    // is passed over without the system's critical-error box.
    // A device's drive is a removable or fixed disk; a mapped share (whose
    // server may be gone and stall every access) or a disc never is.
    static bool LocalDisk(char letter)
    {
        const wchar_t root[] = {static_cast<wchar_t>(letter), L':', L'\\', L'\0'};
        const UINT type = GetDriveTypeW(root);
        return type == DRIVE_REMOVABLE || type == DRIVE_FIXED;
    }

    std::vector<HostDrive> ListDrives() override
    {
        std::vector<HostDrive> drives;
        // Set before the first probe as well: the mode is process-wide, and
        // until it is set an empty card reader raises the box on the very
        // first search.
        SetErrorMode(SEM_FAILCRITICALERRORS);
        for (char letter = 'D'; letter <= 'Z'; ++letter) {
            if (!LocalDisk(letter))
                continue;
            const std::string root = std::string(1, letter) + ":\\";
            if (!FileExists(root + "README.HTM"))
                continue;
            SetErrorMode(SEM_FAILCRITICALERRORS);
            HostDrive drive;
            drive.root = root;
            drive.label = VolumeLabel(root);
            drive.freeBytes = FreeBytes(root);
            drive.logName = root;
            drive.boxName = std::string(1, letter);
            drives.push_back(std::move(drive));
        }
        return drives;
    }

    void Sleep(std::chrono::milliseconds duration) override { ::Sleep(static_cast<DWORD>(duration.count())); }

    // The mount manager gives a new volume the first letter from D on that
    // nothing holds: a local disk, a mapped share or a disc alike.
    std::optional<std::size_t> FreeDriveLetters() override
    {
        const DWORD used = GetLogicalDrives();
        std::size_t free = 0;
        for (char letter = 'D'; letter <= 'Z'; ++letter)
            free += (used & (1u << (letter - 'A'))) ? 0 : 1;
        return free;
    }
};

} // namespace

std::unique_ptr<DeviceHost> MakeSystemHost()
{
    return std::make_unique<WindowsHost>();
}
