#pragma once

#include "host/DeviceHost.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <string>

// The host as a directory that a simulated device fills:
//   <dir>/ports/<friendly name>  symbolic link to the device to open
//   <dir>/drives/<L>/            root of drive L (D to Z) while attached, named
//                                as Windows names a drive ("E:\\", "E")
//   <dir>/drives/<L>.label       its volume label, exactly; absent: unreadable
//   <dir>/drives/<L>.free        optional free byte count in decimal
//   <dir>/port-locations/<friendly name>, <dir>/drives/<L>.location
//                                where the device behind a port or a drive
//                                hangs on the USB tree; absent: unknown
//   <dir>/drive-letters          optional: how many letters the system has
//                                for drives, those of the drives attached
//                                taken; absent: no bound
//   <dir>/media/<name>/ and <name>.label, .free, .location
//                                a drive as a Linux desktop mounts it, at a
//                                folder not starting with a dot (ZIRBootload,
//                                ZIRBootload1, ...), named by its path as the
//                                Linux host names a mount point; listed after
//                                the letters, so any number of devices each
//                                have a drive of their own
// Its clock sleeps the asked time multiplied by the time scale. A plain wait
// (the program's only one is the wait for a target's answer) lasts at least
// `shortestPlainWait` of real time: scaled down, 100 ms shrink below what a
// pseudo-terminal and a simulated target need on a busy machine, and the
// query would fail for the simulation's sake. Waits that serve the UI or a
// stop flag are only scaled.
class SimulatedHost final : public DeviceHost {
public:
    explicit SimulatedHost(std::filesystem::path dir, double timeScale = 1.0,
                           std::chrono::milliseconds shortestPlainWait = std::chrono::milliseconds::zero());

    std::vector<HostPort> ListPorts() override;
    std::vector<HostDrive> ListDrives() override;
    void Sleep(std::chrono::milliseconds duration) override;
    bool SleepServing(std::chrono::milliseconds duration, const std::function<bool()>& serve) override;
    std::string PortLocation(const PortId& port) override;
    std::string DriveLocation(const HostDrive& drive) override;
    std::optional<std::size_t> FreeDriveLetters() override;

    const std::filesystem::path& Dir() const { return m_dir; }
    double TimeScale() const { return m_timeScale; }

private:
    std::chrono::duration<double, std::milli> Scaled(std::chrono::milliseconds duration) const;

    std::filesystem::path m_dir;
    double m_timeScale;
    std::chrono::milliseconds m_shortestPlainWait;
    std::mutex m_namesMutex;
    std::map<PortId, std::string> m_portNames; // each port's name in the last listing
};
