#pragma once

#include <string>

// A serial port that SetupAPI lists while the object lives: a device of the
// Ports class under HKLM\System\CurrentControlSet\Enum\USB, with its
// friendly name; as a USB serial adapter is plugged in and pulled out.
// Throws Win32Error when the registry refuses.
class RegisteredPort {
public:
    // `instance` tells apart devices of the same name.
    RegisteredPort(const std::string& friendlyName, const std::string& instance);
    ~RegisteredPort();
    RegisteredPort(const RegisteredPort&) = delete;
    RegisteredPort& operator=(const RegisteredPort&) = delete;

private:
    std::string m_key;
};

// The registry key below HKLM of the port device `instance`.
std::string PortDeviceKey(const std::string& instance);
