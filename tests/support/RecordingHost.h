#pragma once

#include "host/DeviceHost.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// A host whose ports and drives the test sets, and whose clock records every
// wait instead of sleeping. Thread-safe, as workers sleep through it too.
class RecordingHost final : public DeviceHost {
public:
    std::vector<HostPort> ListPorts() override;
    std::vector<HostDrive> ListDrives() override;
    void Sleep(std::chrono::milliseconds duration) override;
    // Recorded as one wait of the whole duration; `serve` runs before and after it.
    bool SleepServing(std::chrono::milliseconds duration, const std::function<bool()>& serve) override;

    // Lists ports and drives from a simulated host directory instead of the
    // lists set below.
    void UseDirectory(const std::filesystem::path& dir);
    // Also sleeps this fraction of every wait in real time (0: none), for
    // tests whose device runs on threads of its own; a plain wait (the wait
    // for a target's answer) at least `floor`, so the device can answer even
    // on a loaded machine, as SimulatedHost does.
    void SetRealTimeScale(double scale, std::chrono::milliseconds floor = std::chrono::milliseconds{0});

    void SetPorts(std::vector<HostPort> ports);
    void SetDrives(std::vector<HostDrive> drives);

    // Every wait, in order, in milliseconds.
    std::vector<long long> Sleeps() const;
    long long TotalSlept() const;

    // Runs on every wait, after it was recorded (e.g. to let a device act).
    void OnSleep(std::function<void(std::chrono::milliseconds)> hook);

    // Answers MountDrive (none set: nothing to mount).
    std::function<DriveMount(const std::string& label)> onMountDrive;
    DriveMount MountDrive(const std::string& label) override
    {
        return onMountDrive ? onMountDrive(label) : DriveMount{};
    }

private:
    void Wait(std::chrono::milliseconds duration, bool plain);

    mutable std::mutex m_mutex;
    std::vector<HostPort> m_ports;
    std::vector<HostDrive> m_drives;
    std::vector<long long> m_sleeps;
    std::function<void(std::chrono::milliseconds)> m_hook;
    std::unique_ptr<DeviceHost> m_directory;
    double m_realTimeScale = 0;
    std::chrono::milliseconds m_realTimeFloor{0};
};
