/*
 * Parses a time scale with from_chars, which also accepts "inf" and "nan", so finiteness is tested
 * along with the range.
 */
#include "sim/TimeScale.h"

#include <charconv>
#include <cmath>

std::optional<double> ParseTimeScale(std::string_view text)
{
    double scale = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), scale);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(scale) || scale < 0 ||
        scale > kMaxTimeScale)
        return std::nullopt;
    return scale;
}
