#pragma once

#include <optional>
#include <string_view>

// How much slower (above 1) or faster (below 1) the simulation runs than real
// time. The bound keeps the longest delay, multiplied, within the clock's
// durations.
inline constexpr double kMaxTimeScale = 1000;

// A time scale written in decimal: a finite number from 0 to kMaxTimeScale,
// the whole text and nothing else; nothing for anything else.
std::optional<double> ParseTimeScale(std::string_view text);
