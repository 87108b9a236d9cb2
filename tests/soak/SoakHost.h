#pragma once

#include "sim/SimulatedHost.h"

#include <algorithm>
#include <thread>

// The simulated host with a scaled clock, except that the wait for a
// target's answer is never shorter than `answerWait` of real time: a scaled
// 100 ms shrinks below what a pseudo-terminal and the simulated target's
// thread need on a loaded machine, and every query would fail for the
// simulation's sake, not the program's.
class SoakHost final : public DeviceHost {
public:
    SoakHost(std::filesystem::path dir, double timeScale, std::chrono::milliseconds answerWait)
        : m_listing(std::move(dir)), m_timeScale(timeScale), m_answerWait(answerWait)
    {
    }

    std::vector<HostPort> ListPorts() override { return m_listing.ListPorts(); }
    std::vector<HostDrive> ListDrives() override { return m_listing.ListDrives(); }

    // Waits that serve the UI or a stop flag come here in slices shorter than
    // the answer wait, so only the protocol's own wait gets the floor.
    void Sleep(std::chrono::milliseconds duration) override
    {
        auto real = std::chrono::duration<double, std::milli>(static_cast<double>(duration.count()) * m_timeScale);
        if (duration == kAnswerWait)
            real = std::max(real, std::chrono::duration<double, std::milli>(m_answerWait));
        std::this_thread::sleep_for(real);
    }

private:
    static constexpr std::chrono::milliseconds kAnswerWait{100};

    SimulatedHost m_listing;
    double m_timeScale;
    std::chrono::milliseconds m_answerWait;
};
