#include "host/DeviceHost.h"
#include "host/PortNames.h"
#include "host/UsbLocationWindows.h"
#include "host/WideText.h"
#include "host/Win32Handle.h"

#include <windows.h>

#include <cfgmgr32.h>
#include <setupapi.h>

namespace {

// The device's friendly name; empty when it has none or it cannot be read.
std::string FriendlyNameOf(HDEVINFO devices, SP_DEVINFO_DATA& device)
{
    std::wstring buffer;
    DWORD size = 0;
    while (!SetupDiGetDeviceRegistryPropertyW(devices, &device, SPDRP_FRIENDLYNAME, nullptr,
                                              reinterpret_cast<PBYTE>(buffer.data()),
                                              static_cast<DWORD>(buffer.size() * sizeof(wchar_t)), &size)) {
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size <= buffer.size() * sizeof(wchar_t))
            return Utf8(buffer.c_str());
        buffer.assign(size / sizeof(wchar_t) + 1, L'\0');
    }
    return Utf8(buffer.c_str());
}

// A number beyond 16 bits names no port: cut to 16 bits it would name
// another device's port, which the program must never ask.
PortId ComPortId(std::uint32_t number)
{
    return number > 0xFFFF ? "0" : std::to_string(number);
}

// Every present device that names a COM port, whatever its class: the
// friendly name decides. Calls `each` with the port and its device node.
template <typename Each> void EnumerateComDevices(Each each)
{
    const UniqueDeviceList devices(SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES));
    if (!devices.valid())
        return;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD index = 0; SetupDiEnumDeviceInfo(devices.get(), index, &device); ++index) {
        std::string name = FriendlyNameOf(devices.get(), device);
        if (const auto number = ComNumberOfFriendlyName(name))
            each(HostPort{std::move(name), ComPortId(*number)}, device.DevInst);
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
};

} // namespace

std::unique_ptr<DeviceHost> MakeSystemHost()
{
    return std::make_unique<WindowsHost>();
}
