#pragma once

#include "host/ForwardingHost.h"

class ConsoleOutput;

// Passes everything on to `inner`, and counts each long wait down on the
// console's progress line ("Waiting for the device ... 8 s"), a second at a
// time of the program's clock, whatever the host's time scale. Only waits
// longer than a second are shown: the countdown's one-second ticks show
// their own count.
class ProgressHost final : public ForwardingHost {
public:
    ProgressHost(DeviceHost& inner, ConsoleOutput& out) : ForwardingHost(inner), m_out(out) {}

    bool SleepServing(std::chrono::milliseconds duration, const std::function<bool()>& serve) override;

private:
    ConsoleOutput& m_out;
};
