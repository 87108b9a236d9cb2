#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The one way the program reaches the PC: serial ports, mounted drives and
// the clock. The real host talks to the operating system; the simulated host
// reads a directory that a simulated device fills; tests add scripted hosts.

// Names a serial port: the device path on POSIX, the COM number as decimal
// text on Windows. Empty means "no port".
using PortId = std::string;

struct HostPort {
    HostPort() = default;
    HostPort(std::string friendlyName_, PortId id_, std::string productName_ = {})
        : friendlyName(std::move(friendlyName_)), id(std::move(id_)), productName(std::move(productName_))
    {
    }

    std::string friendlyName; // as the system's own tools name the port
    PortId id;
    // The port named after its device's USB product string, as the Linux
    // host names every port: "ZIR Virtual Port (COM7)". Only where the system
    // keeps that string apart from a friendly name of its own (Windows'
    // in-box driver calls every USB serial port "USB Serial Device (COMn)");
    // empty otherwise.
    std::string productName;
};

struct HostDrive {
    std::string root;                 // folder holding README.HTM, FIRMWARE.BIN, STARTAPP.DEL
    std::optional<std::string> label; // none when the volume cannot be read
    std::uint64_t freeBytes = 0;      // every free byte of the volume
    std::string logName;              // how the log names it, e.g. "E:\\" or "/media/zir"
    std::string boxName;              // how a message box names it, e.g. "E"
};

// What came of mounting a drive that nobody had mounted.
struct DriveMount {
    enum class Outcome { NoSuchDrive, Mounted, Refused };
    Outcome outcome = Outcome::NoSuchDrive;
    std::string detail; // Mounted: its mount point; Refused: why
};

class DeviceHost {
public:
    virtual ~DeviceHost() = default;

    // Serial ports with their friendly names, in the platform's order.
    virtual std::vector<HostPort> ListPorts() = 0;

    // Candidate drives in search order.
    virtual std::vector<HostDrive> ListDrives() = 0;

    // Every wait of the program goes through here, so tests can record or
    // scale time instead of sleeping.
    virtual void Sleep(std::chrono::milliseconds duration) = 0;

    // Waits `duration` in short slices and calls `serve` before and between
    // them, so the UI thread keeps painting and a worker notices a stop
    // request. Returns false as soon as `serve` does.
    virtual bool SleepServing(std::chrono::milliseconds duration, const std::function<bool()>& serve);

    // Mounts a present drive labelled `label` that nobody has mounted, as a
    // file manager would. Hosts whose system mounts every drive itself have
    // nothing to do: NoSuchDrive.
    virtual DriveMount MountDrive(const std::string& label);

    // As MountDrive, but only a drive at `usbLocation` (see DriveLocation):
    // a device's upgrade beside others at work never mounts their drives.
    virtual DriveMount MountDriveAt(const std::string& label, const std::string& usbLocation);

    // Where the device behind a port or a drive hangs on the USB tree: the
    // same text for a device's serial port and its bootloader drive, and
    // different for different devices. Empty when the host cannot tell; then
    // nothing pairs that port or drive with another.
    virtual std::string PortLocation(const PortId& port);
    virtual std::string DriveLocation(const HostDrive& drive);

    // How many more drives the system can show at once where it gives each
    // a letter of its own (Windows); none where nothing bounds them (mount
    // points). A bench has at most this many devices in their bootloader.
    virtual std::optional<std::size_t> FreeDriveLetters();
};

// The host of the machine the program runs on.
std::unique_ptr<DeviceHost> MakeSystemHost();
