#include "app/LogAnnouncer.h"

#include <string_view>

namespace {

constexpr std::string_view kCountdownHead = "Thank you... Please wait (";
constexpr std::string_view kAskToAct = "Please ";
constexpr std::string_view kKeepPowerOff = "Please remove power from the device for at least 4 seconds.";

// The words of a line without the indent that lines a refusal's second
// line up under the first: spaces are not read out.
std::string Words(const std::string& line)
{
    const std::size_t first = line.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : line.substr(first);
}

} // namespace

std::optional<int> CountdownValue(const std::string& line)
{
    const std::string_view s = line;
    if (s.size() <= kCountdownHead.size() + 1 || s.substr(0, kCountdownHead.size()) != kCountdownHead ||
        s.back() != ')')
        return std::nullopt;
    const std::string_view digits = s.substr(kCountdownHead.size(), s.size() - kCountdownHead.size() - 1);
    int value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9' || value > 100000)
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

LogAnnouncer::LogAnnouncer(std::chrono::milliseconds countdownSpacing) : m_countdownSpacing(countdownSpacing) {}

void LogAnnouncer::LineRemoved()
{
    m_replacing = true;
}

void LogAnnouncer::LineAdded(const std::string& text, Clock::time_point now)
{
    const bool replacing = m_replacing;
    const std::string previous = replacing ? m_last : std::string();
    const std::string line = Words(text);
    m_replacing = false;
    m_last = line;
    if (line.empty())
        return;
    // The warning comes back in its own place each second the power stays
    // on: once is heard.
    if (replacing && line == kKeepPowerOff && previous == kKeepPowerOff)
        return;
    if (const std::optional<int> count = CountdownValue(line)) {
        // A count in the place of the one before is the same countdown going
        // on: its number alone, and only when the last one spoken has had
        // time to be heard.
        if (replacing && CountdownValue(previous)) {
            if (m_lastCountdownSpoken && now - *m_lastCountdownSpoken < m_countdownSpacing)
                return;
            m_lastCountdownSpoken = now;
            Add(std::to_string(*count), false);
            return;
        }
        m_lastCountdownSpoken = now;
        Add(line, false);
        return;
    }
    Add(line, line.find(kAskToAct) != std::string::npos);
}

void LogAnnouncer::Add(const std::string& text, bool urgent)
{
    if (!m_pending.text.empty())
        m_pending.text += ' ';
    m_pending.text += text;
    m_pending.urgent = m_pending.urgent || urgent;
}

std::optional<Announcement> LogAnnouncer::Take()
{
    if (m_pending.text.empty())
        return std::nullopt;
    Announcement said = std::move(m_pending);
    m_pending = {};
    return said;
}

bool CountdownPace::ShouldSay(const std::string& text, LogAnnouncer::Clock::time_point now)
{
    const std::size_t open = text.rfind('(');
    if (open == std::string::npos || text.size() < open + 3 || text.back() != ')')
        return true;
    for (std::size_t i = open + 1; i + 1 < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9')
            return true;
    const std::string countdown = text.substr(0, open);
    const auto last = m_lastSaid.find(countdown);
    if (last != m_lastSaid.end() && now - last->second < m_spacing)
        return false;
    m_lastSaid[countdown] = now;
    return true;
}
