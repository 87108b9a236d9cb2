#pragma once

#include "host/ForwardingHost.h"

#include <algorithm>
#include <chrono>

// A host whose waits are a fraction of what the upgrade asks for, for runs
// against a simulated device whose delays are scaled alike. A plain wait (the
// one for a device's answer) keeps a floor of real time, which a simulated
// device needs to answer on a busy machine; a serving wait is scaled alone,
// as its steps already poll for what they wait for.
class ScaledHost final : public ForwardingHost {
public:
    static constexpr std::chrono::milliseconds kShortestPlainSleep{300};

    ScaledHost(DeviceHost& inner, double scale) : ForwardingHost(inner), m_scale(scale) {}

    void Sleep(std::chrono::milliseconds duration) override
    {
        Inner().Sleep(std::max(Scaled(duration), kShortestPlainSleep));
    }
    bool SleepServing(std::chrono::milliseconds duration, const std::function<bool()>& serve) override
    {
        return Inner().SleepServing(Scaled(duration), serve);
    }

private:
    std::chrono::milliseconds Scaled(std::chrono::milliseconds duration) const
    {
        return std::chrono::milliseconds(static_cast<long long>(static_cast<double>(duration.count()) * m_scale));
    }

    const double m_scale;
};
