#pragma once

#include <atomic>
#include <filesystem>
#include <thread>

// Shows Wine what a simulated host folder holds, while it changes, as
// Windows learns of USB devices: each entry of DIR/ports/ as a registered
// serial port with that friendly name, each folder DIR/drives/L/ as a
// removable drive L: labelled as DIR/drives/L.label says, once that file is
// there (the simulated drive writes it last). The COM port's link to the
// device is the runner's (the prefix's dosdevices). A port is one device
// instance, the same each time it comes back, whose instance id is the USB
// location that Wine tells of it; Wine tells none of a drive's.
//
// With `inBoxDriver` the ports are shown as Windows' in-box USB serial
// driver shows them: a port of DIR/ports/ named "ZIR Virtual Port (COM5)"
// is "USB Serial Device (COM5)", with "ZIR Virtual Port" as its bus-reported
// description; and an FTDI adapter's port, "USB Serial Port (COM3)" described
// "FT232R USB UART", is attached beside them all along.
class HostMirror {
public:
    explicit HostMirror(std::filesystem::path hostDir, bool inBoxDriver = false);
    ~HostMirror();
    HostMirror(const HostMirror&) = delete;
    HostMirror& operator=(const HostMirror&) = delete;

    // Mirrors once more on the calling thread's behalf: what is there now is
    // shown when this returns.
    void Settle();

private:
    void Run();

    const std::filesystem::path m_hostDir;
    const bool m_inBoxDriver;
    std::atomic<bool> m_stop{false};
    std::atomic<unsigned> m_rounds{0};
    std::thread m_thread;
};
