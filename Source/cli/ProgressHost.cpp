#include "cli/ProgressHost.h"

#include "cli/ConsoleOutput.h"

#include <string>

namespace {

constexpr std::chrono::milliseconds kTick{1000};

} // namespace

bool ProgressHost::SleepServing(std::chrono::milliseconds duration, const std::function<bool()>& serve)
{
    if (duration <= kTick || !m_out.ShowsProgress())
        return Inner().SleepServing(duration, serve);
    // The inner host serves before and between its slices either way; waiting
    // a tick at a time only adds a call of `serve` at each tick.
    for (auto left = duration; left > std::chrono::milliseconds::zero();) {
        // Whole ticks left, counting a part as one; the part goes first.
        const auto seconds = (left.count() + kTick.count() - 1) / kTick.count();
        m_out.Progress("Waiting for the device ... " + std::to_string(seconds) + " s");
        const std::chrono::milliseconds slice = left - (seconds - 1) * kTick;
        if (!Inner().SleepServing(slice, serve)) {
            m_out.EndProgress();
            return false;
        }
        left -= slice;
    }
    m_out.EndProgress();
    return true;
}
