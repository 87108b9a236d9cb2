#include "host/DeviceHost.h"
#include "host/PortNames.h"

#include <windows.h>

#include <devguid.h>
#include <initguid.h>
#include <ntddser.h>
#include <setupapi.h>

namespace {

// The device's friendly name; empty when it has none or it cannot be read.
std::string FriendlyNameOf(HDEVINFO devices, SP_DEVINFO_DATA& device)
{
    std::string buffer;
    DWORD size = 0;
    while (!SetupDiGetDeviceRegistryPropertyA(devices, &device, SPDRP_FRIENDLYNAME, nullptr,
                                              reinterpret_cast<PBYTE>(buffer.data()), static_cast<DWORD>(buffer.size()),
                                              &size)) {
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size <= buffer.size())
            return buffer.c_str();
        buffer.assign(size, '\0');
    }
    return buffer.c_str();
}

std::vector<HostPort> EnumerateComDevices()
{
    std::vector<HostPort> ports;
    // With DIGCF_ALLCLASSES every present device is listed whatever its class.
    const HDEVINFO devices =
        SetupDiGetClassDevsA(&GUID_DEVINTERFACE_COMPORT, nullptr, nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
    if (devices == INVALID_HANDLE_VALUE)
        return ports;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD index = 0; SetupDiEnumDeviceInfo(devices, index, &device); ++index) {
        std::string name = FriendlyNameOf(devices, device);
        if (const auto number = ComNumberOfFriendlyName(name))
            ports.push_back({std::move(name), std::to_string(static_cast<std::uint16_t>(*number))});
    }
    SetupDiDestroyDeviceInfoList(devices);
    return ports;
}

class WindowsHost final : public DeviceHost {
public:
    std::vector<HostPort> ListPorts() override { return EnumerateComDevices(); }
    std::vector<HostDrive> ListDrives() override { return {}; }
    void Sleep(std::chrono::milliseconds duration) override { ::Sleep(static_cast<DWORD>(duration.count())); }
};

} // namespace

std::unique_ptr<DeviceHost> MakeSystemHost()
{
    return std::make_unique<WindowsHost>();
}
