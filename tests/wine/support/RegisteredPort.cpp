#include "support/RegisteredPort.h"

#include "support/Win32Error.h"
#include "support/Win32Handles.h"

#include "host/WideText.h"

#include <windows.h>

#include <devpropdef.h>
#include <setupapi.h>

#include <functional>

// MinGW's setupapi.h leaves it out; its import library has it.
extern "C" WINSETUPAPI BOOL WINAPI SetupDiSetDevicePropertyW(HDEVINFO, PSP_DEVINFO_DATA, const DEVPROPKEY*, DEVPROPTYPE,
                                                             const BYTE*, DWORD, DWORD);

namespace {

constexpr const char* kPortsClass = "{4D36E978-E325-11CE-BFC1-08002BE10318}";
constexpr const char* kEnum = "System\\CurrentControlSet\\Enum\\";
constexpr const char* kDeviceId = "USB\\VID_5A49&PID_4B5A";
// DEVPKEY_Device_LocationPaths, spelt out so that no GUID library is needed.
const DEVPROPKEY kLocationPaths = {{0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}}, 37};
// DEVPKEY_Device_BusReportedDeviceDesc.
const DEVPROPKEY kBusReportedDeviceDesc = {
    {0x540b947e, 0x8b40, 0x45bc, {0xa8, 0xa2, 0x6a, 0x0b, 0x89, 0x4c, 0xbd, 0xa2}}, 4};

// Values are UTF-8 and stored as the system stores them, in UTF-16, so that
// a friendly name may hold any letters.
void SetText(HKEY key, const char* name, const std::string& value)
{
    const std::wstring wide = Wide(value);
    const LSTATUS status =
        RegSetValueExW(key, Wide(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                       static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
    if (status != ERROR_SUCCESS)
        throw Win32Error(std::string("setting ") + name, static_cast<DWORD>(status));
}

// A list of strings as the registry and SetupAPI hold it: each one ended,
// and an empty one after the last.
std::wstring MultiString(const std::vector<std::string>& items)
{
    std::wstring list;
    for (const std::string& item : items) {
        list += std::wstring(item.begin(), item.end()); // location paths are ASCII
        list += L'\0';
    }
    list += L'\0';
    return list;
}

class DeviceInfoList {
public:
    DeviceInfoList() : m_list(SetupDiCreateDeviceInfoList(nullptr, nullptr))
    {
        if (m_list == INVALID_HANDLE_VALUE)
            throw Win32Error("creating a device information list");
    }
    ~DeviceInfoList() { SetupDiDestroyDeviceInfoList(m_list); }
    DeviceInfoList(const DeviceInfoList&) = delete;
    DeviceInfoList& operator=(const DeviceInfoList&) = delete;
    HDEVINFO get() const { return m_list; }

private:
    HDEVINFO m_list;
};

// Stores `value` as the device property `key` of the port device `instanceId`.
void SetProperty(const std::string& instanceId, const DEVPROPKEY& key, DEVPROPTYPE type, const std::wstring& value,
                 const std::string& what)
{
    const DeviceInfoList list;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    const std::wstring id(instanceId.begin(), instanceId.end());
    if (!SetupDiOpenDeviceInfoW(list.get(), id.c_str(), nullptr, 0, &device))
        throw Win32Error("opening device " + instanceId);
    if (!SetupDiSetDevicePropertyW(list.get(), &device, &key, type, reinterpret_cast<const BYTE*>(value.c_str()),
                                   static_cast<DWORD>(value.size() * sizeof(wchar_t)), 0))
        throw Win32Error("setting the " + what + " of " + instanceId);
}

void SetLocationPaths(const std::string& instanceId, const std::vector<std::string>& paths)
{
    SetProperty(instanceId, kLocationPaths, DEVPROP_TYPE_STRING_LIST, MultiString(paths), "location paths");
}

} // namespace

std::string PortInstanceId(const std::string& instance)
{
    return std::string(kDeviceId) + "\\" + instance;
}

std::string PortDeviceKey(const std::string& instance)
{
    return kEnum + PortInstanceId(instance);
}

void RegisteredPort::Create(const std::string& friendlyName, const std::function<void()>& beforeName)
{
    UniqueKey key;
    const LSTATUS status = RegCreateKeyExA(HKEY_LOCAL_MACHINE, m_key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                           KEY_SET_VALUE, nullptr, key.out(), nullptr);
    if (status != ERROR_SUCCESS)
        throw Win32Error("creating " + m_key, static_cast<DWORD>(status));
    SetText(key.get(), "ClassGUID", kPortsClass);
    SetText(key.get(), "Class", "Ports");
    // A device without a friendly name is no port to the program: what it
    // carries is set before it becomes one.
    if (beforeName)
        beforeName();
    SetText(key.get(), "FriendlyName", friendlyName);
}

RegisteredPort::RegisteredPort(const std::string& friendlyName, const std::string& instance)
    : m_key(PortDeviceKey(instance))
{
    Create(friendlyName, {});
}

RegisteredPort::RegisteredPort(const std::string& friendlyName, const std::string& instance,
                               const std::vector<std::string>& locationPaths)
    : RegisteredPort(friendlyName, instance)
{
    SetLocationPaths(PortInstanceId(instance), locationPaths);
}

RegisteredPort::RegisteredPort(const std::string& friendlyName, const std::string& instance,
                               const BusReported& busReported)
    : m_key(PortDeviceKey(instance))
{
    Create(friendlyName, [&] {
        // A string property ends with its terminator, as SetupAPI stores
        // one; a list with one more.
        const std::wstring ended = Wide(busReported.description) + L'\0';
        if (busReported.ofAnotherType)
            SetProperty(PortInstanceId(instance), kBusReportedDeviceDesc, DEVPROP_TYPE_STRING_LIST, ended + L'\0',
                        "bus-reported description");
        else
            SetProperty(PortInstanceId(instance), kBusReportedDeviceDesc, DEVPROP_TYPE_STRING, ended,
                        "bus-reported description");
        if (!busReported.locationPaths.empty())
            SetLocationPaths(PortInstanceId(instance), busReported.locationPaths);
    });
}

RegisteredPort::~RegisteredPort()
{
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, m_key.c_str());
}
