#include "support/RegisteredPort.h"

#include "support/Win32Error.h"
#include "support/Win32Handles.h"

#include <windows.h>

namespace {

constexpr const char* kPortsClass = "{4D36E978-E325-11CE-BFC1-08002BE10318}";
constexpr const char* kDeviceId = "System\\CurrentControlSet\\Enum\\USB\\VID_5A49&PID_4B5A";

void SetText(HKEY key, const char* name, const std::string& value)
{
    const LSTATUS status = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                          static_cast<DWORD>(value.size() + 1));
    if (status != ERROR_SUCCESS)
        throw Win32Error(std::string("setting ") + name, static_cast<DWORD>(status));
}

} // namespace

std::string PortDeviceKey(const std::string& instance)
{
    return std::string(kDeviceId) + "\\" + instance;
}

RegisteredPort::RegisteredPort(const std::string& friendlyName, const std::string& instance)
    : m_key(PortDeviceKey(instance))
{
    UniqueKey key;
    const LSTATUS status = RegCreateKeyExA(HKEY_LOCAL_MACHINE, m_key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                           KEY_SET_VALUE, nullptr, key.out(), nullptr);
    if (status != ERROR_SUCCESS)
        throw Win32Error("creating " + m_key, static_cast<DWORD>(status));
    SetText(key.get(), "ClassGUID", kPortsClass);
    SetText(key.get(), "Class", "Ports");
    SetText(key.get(), "FriendlyName", friendlyName);
}

RegisteredPort::~RegisteredPort()
{
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, m_key.c_str());
}
