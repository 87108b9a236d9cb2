#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>

// What a screen reader should say as the progress log grows, decided without
// a toolkit: every line that says something (without the indent that lines
// a refusal's second line up), the lines that ask the user to act at once,
// a countdown at steps a listener can follow, and the warning to keep the
// power off once, not each second it comes back. Lines that
// come in a burst are said as one utterance, since a screen reader cuts off
// each utterance with the next.
struct Announcement {
    std::string text;
    bool urgent = false; // the user must act now
};

class LogAnnouncer {
public:
    using Clock = std::chrono::steady_clock;

    // A countdown step closer than this to the last one spoken is left out.
    static constexpr std::chrono::milliseconds kCountdownSpacing{2000};

    explicit LogAnnouncer(std::chrono::milliseconds countdownSpacing = kCountdownSpacing);

    // A line appended to the log; after LineRemoved it takes the place of the
    // line removed.
    void LineAdded(const std::string& line, Clock::time_point now);
    void LineRemoved();

    bool HasPending() const { return !m_pending.text.empty(); }
    // A pending line asks the user to act: it should be said now, not
    // gathered with the lines that may follow.
    bool PendingUrgent() const { return m_pending.urgent; }
    // What is to be said now; nothing is pending after it.
    std::optional<Announcement> Take();

private:
    void Add(const std::string& text, bool urgent);

    std::chrono::milliseconds m_countdownSpacing;
    Announcement m_pending;
    std::string m_last; // the log's last line, as far as told
    bool m_replacing = false;
    std::optional<Clock::time_point> m_lastCountdownSpoken;
};

// The count of a countdown line ("Thank you... Please wait (3)"), if it is one.
std::optional<int> CountdownValue(const std::string& line);

// For announcements that count down whole, each naming what counts ("Power
// is off at COM6: please wait (3)"): a count is said when its countdown's
// last one said is at least the spacing old, any other text always. Each
// countdown, told apart by its text before the count, has its own pace.
class CountdownPace {
public:
    explicit CountdownPace(std::chrono::milliseconds spacing = LogAnnouncer::kCountdownSpacing) : m_spacing(spacing) {}

    bool ShouldSay(const std::string& text, LogAnnouncer::Clock::time_point now);

private:
    std::chrono::milliseconds m_spacing;
    std::map<std::string, LogAnnouncer::Clock::time_point> m_lastSaid;
};
