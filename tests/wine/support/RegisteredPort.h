#pragma once

#include <functional>
#include <string>
#include <vector>

// A serial port that SetupAPI lists while the object lives: a device of the
// Ports class under HKLM\System\CurrentControlSet\Enum\USB, with its
// friendly name; as a USB serial adapter is plugged in and pulled out.
// Throws Win32Error when the registry refuses.
class RegisteredPort {
public:
    // `instance` tells apart devices of the same name.
    RegisteredPort(const std::string& friendlyName, const std::string& instance);
    // A USB device at a place of its own on the USB tree: its location paths
    // ("PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)" first) stored as the device
    // property DEVPKEY_Device_LocationPaths, where Wine's SetupAPI keeps it;
    // see LocationPathsShim for reading them back as Windows gives them.
    RegisteredPort(const std::string& friendlyName, const std::string& instance,
                   const std::vector<std::string>& locationPaths);
    // A device on Windows' in-box USB serial driver, which names every port
    // alike ("USB Serial Device (COM7)") and keeps the product string the
    // device reports on the bus as the device property
    // DEVPKEY_Device_BusReportedDeviceDesc (Device Manager's "Bus reported
    // device description"). Both come at once, as a device arrives whole.
    struct BusReported {
        std::string description;
        std::vector<std::string> locationPaths; // as above; none: no such property
        // Stored as a list of strings rather than a string, as a driver
        // might store it: the same text, of another property type.
        bool ofAnotherType = false;
    };
    RegisteredPort(const std::string& friendlyName, const std::string& instance, const BusReported& busReported);
    ~RegisteredPort();
    RegisteredPort(const RegisteredPort&) = delete;
    RegisteredPort& operator=(const RegisteredPort&) = delete;

private:
    void Create(const std::string& friendlyName, const std::function<void()>& beforeName);

    std::string m_key;
};

// The registry key below HKLM of the port device `instance`.
std::string PortDeviceKey(const std::string& instance);

// The device instance id of the port device `instance`: "USB\VID_5A49&PID_4B5A\KZ0042".
std::string PortInstanceId(const std::string& instance);
