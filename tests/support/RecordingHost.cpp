/*
 * Records waits for a test and lists its ports and drives. Both kinds of wait end in one function,
 * which notes the duration, may sleep a scaled part of it and then calls the hook. One mutex
 * guards the lists, the waits, the hook and the scale, so a test may change them while workers
 * run.
 */
#include "support/RecordingHost.h"

#include "sim/SimulatedHost.h"

#include <algorithm>
#include <numeric>
#include <thread>

std::vector<HostPort> RecordingHost::ListPorts()
{
    std::lock_guard lock(m_mutex);
    return m_directory ? m_directory->ListPorts() : m_ports;
}

std::vector<HostDrive> RecordingHost::ListDrives()
{
    std::lock_guard lock(m_mutex);
    return m_directory ? m_directory->ListDrives() : m_drives;
}

void RecordingHost::UseDirectory(const std::filesystem::path& dir)
{
    std::lock_guard lock(m_mutex);
    m_directory = std::make_unique<SimulatedHost>(dir);
}

void RecordingHost::SetRealTimeScale(double scale, std::chrono::milliseconds floor)
{
    std::lock_guard lock(m_mutex);
    m_realTimeScale = scale;
    m_realTimeFloor = floor;
}

void RecordingHost::Sleep(std::chrono::milliseconds duration)
{
    Wait(duration, true);
}

void RecordingHost::Wait(std::chrono::milliseconds duration, bool plain)
{
    std::function<void(std::chrono::milliseconds)> hook;
    std::chrono::duration<double, std::milli> real{0};
    {
        std::lock_guard lock(m_mutex);
        m_sleeps.push_back(duration.count());
        hook = m_hook;
        // With a scale of 0.1 and a floor of 300 ms, a plain wait of 100 ms sleeps 300 ms and a
        // serving one 10 ms; with a scale of 0 neither sleeps, whatever the floor.
        if (m_realTimeScale > 0)
            real = std::chrono::duration<double, std::milli>(duration) * m_realTimeScale;
        if (m_realTimeScale > 0 && plain)
            real = std::max<std::chrono::duration<double, std::milli>>(real, m_realTimeFloor);
    }
    if (real.count() > 0)
        std::this_thread::sleep_for(real);
    // Called through a copy and with the mutex released, so the hook may itself call Sleeps or
    // SetPorts without a deadlock.
    if (hook)
        hook(duration);
}

bool RecordingHost::SleepServing(std::chrono::milliseconds duration, const std::function<bool()>& serve)
{
    // A false here ends the wait before it is recorded.
    if (!serve())
        return false;
    Wait(duration, false);
    return serve();
}

void RecordingHost::SetPorts(std::vector<HostPort> ports)
{
    std::lock_guard lock(m_mutex);
    m_ports = std::move(ports);
}

void RecordingHost::SetDrives(std::vector<HostDrive> drives)
{
    std::lock_guard lock(m_mutex);
    m_drives = std::move(drives);
}

std::vector<long long> RecordingHost::Sleeps() const
{
    std::lock_guard lock(m_mutex);
    return m_sleeps;
}

long long RecordingHost::TotalSlept() const
{
    std::lock_guard lock(m_mutex);
    return std::accumulate(m_sleeps.begin(), m_sleeps.end(), 0LL);
}

void RecordingHost::OnSleep(std::function<void(std::chrono::milliseconds)> hook)
{
    std::lock_guard lock(m_mutex);
    m_hook = std::move(hook);
}
