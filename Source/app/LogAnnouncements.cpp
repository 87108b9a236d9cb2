#include "app/LogAnnouncements.h"

#include <charconv>
#include <optional>

namespace {

constexpr std::string_view kCountdownHead = "Thank you... Please wait (";
constexpr std::string_view kKeepPowerOff = "Please remove power from the device for at least 4 seconds.";

// The number of a countdown line, none for any other line.
std::optional<int> CountdownNumber(std::string_view line)
{
    if (!line.starts_with(kCountdownHead) || !line.ends_with(")"))
        return std::nullopt;
    const std::string_view digits = line.substr(kCountdownHead.size(), line.size() - kCountdownHead.size() - 1);
    int n = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return n;
}

std::string_view WithoutIndent(std::string_view line)
{
    const std::size_t first = line.find_first_not_of(' ');
    return first == std::string_view::npos ? std::string_view() : line.substr(first);
}

} // namespace

LogAnnouncement AnnounceLogLine(std::string_view line, std::string_view previous)
{
    const std::string_view words = WithoutIndent(line);
    if (words.empty())
        return {};
    if (const std::optional<int> n = CountdownNumber(words)) {
        // A second's line spoken every second would never let the reader
        // finish it: the first one says how long, then every other second.
        const bool first = !CountdownNumber(WithoutIndent(previous));
        if (!first && *n % 2 != 0)
            return {};
        return {true, std::string(words), false};
    }
    // The warning comes back each second the power stays on; once is heard.
    if (words == kKeepPowerOff && WithoutIndent(previous) == kKeepPowerOff)
        return {};
    return {true, std::string(words), words.find("Please ") != std::string_view::npos};
}
