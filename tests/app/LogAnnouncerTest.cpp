#include "app/LogAnnouncer.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// One step of the log as the window sees it: a line added, or the last one
// removed (text empty, remove true), at a time since the start.
struct Step {
    std::chrono::milliseconds at;
    std::string line;
    bool remove = false;
};

// What would be said, taking the pending text after every step as a window
// whose gathering time has passed would.
std::vector<Announcement> Said(const std::vector<Step>& steps, std::chrono::milliseconds spacing = 2000ms)
{
    LogAnnouncer announcer(spacing);
    const LogAnnouncer::Clock::time_point start{};
    std::vector<Announcement> said;
    for (const Step& s : steps) {
        if (s.remove)
            announcer.LineRemoved();
        else
            announcer.LineAdded(s.line, start + s.at);
        if (std::optional<Announcement> a = announcer.Take())
            said.push_back(*a);
        EXPECT_FALSE(announcer.HasPending());
    }
    return said;
}

std::vector<std::string> Texts(const std::vector<Announcement>& said)
{
    std::vector<std::string> texts;
    texts.reserve(said.size());
    for (const Announcement& a : said)
        texts.push_back(a.text);
    return texts;
}

Step Remove(std::chrono::milliseconds at)
{
    return {at, "", true};
}

TEST(LogAnnouncer, SaysEveryLineButEmptyOnesAndMarksThoseThatAskTheUserToAct)
{
    const std::vector<Announcement> said = Said({
        {0ms, "Resetting target."},
        {10ms, ""},
        {20ms, "Please remove power from the device."},
        {30ms, "Please connect power to the device again."},
        {40ms, "Upgrade failed. Please reset the device and try again."},
        {50ms, "Upgrade successful."},
        {60ms, "   "},
        // The indent that lines a refusal's second line up is not read out.
        {70ms, "          Please read help information."},
    });
    ASSERT_EQ(said.size(), 6u);
    const std::vector<std::pair<std::string, bool>> expected{
        {"Resetting target.", false},
        {"Please remove power from the device.", true},
        {"Please connect power to the device again.", true},
        {"Upgrade failed. Please reset the device and try again.", true},
        {"Upgrade successful.", false},
        {"Please read help information.", true},
    };
    for (std::size_t i = 0; i < said.size(); ++i) {
        EXPECT_EQ(said[i].text, expected[i].first);
        EXPECT_EQ(said[i].urgent, expected[i].second) << said[i].text;
    }
}

TEST(LogAnnouncer, GathersABurstIntoOneUtteranceInOrder)
{
    LogAnnouncer announcer;
    const LogAnnouncer::Clock::time_point now{};
    EXPECT_FALSE(announcer.Take());
    announcer.LineAdded("ZIRBootload found at E:\\", now);
    announcer.LineAdded("", now);
    announcer.LineAdded("Erasing old firmware", now);
    EXPECT_FALSE(announcer.PendingUrgent());
    announcer.LineAdded("Please remove power from the device.", now);
    EXPECT_TRUE(announcer.PendingUrgent());
    const std::optional<Announcement> a = announcer.Take();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->text, "ZIRBootload found at E:\\ Erasing old firmware Please remove power from the device.");
    EXPECT_TRUE(a->urgent);
    EXPECT_FALSE(announcer.HasPending());
    EXPECT_FALSE(announcer.PendingUrgent());
}

// The worker shows each count in the place of the one before; a tick that
// sees the drive back warns in the count's place and starts again at 4.
TEST(LogAnnouncer, ThinsACountdownToStepsThatCanBeHeard)
{
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> said;
    };
    const std::vector<Case> cases{
        {"one second a tick: every other count",
         {{0ms, "Thank you... Please wait (4)"},
          Remove(1000ms),
          {1000ms, "Thank you... Please wait (3)"},
          Remove(2000ms),
          {2000ms, "Thank you... Please wait (2)"},
          Remove(3000ms),
          {3000ms, "Thank you... Please wait (1)"},
          Remove(4000ms),
          {4000ms, "Please connect power to the device again."}},
         {"Thank you... Please wait (4)", "2", "Please connect power to the device again."}},
        {"slow ticks: every count",
         {{0ms, "Thank you... Please wait (4)"},
          Remove(2500ms),
          {2500ms, "Thank you... Please wait (3)"},
          Remove(5000ms),
          {5000ms, "Thank you... Please wait (2)"}},
         {"Thank you... Please wait (4)", "3", "2"}},
        {"fast ticks: the first count alone",
         {{0ms, "Thank you... Please wait (4)"},
          Remove(250ms),
          {250ms, "Thank you... Please wait (3)"},
          Remove(500ms),
          {500ms, "Thank you... Please wait (2)"},
          Remove(750ms),
          {750ms, "Thank you... Please wait (1)"}},
         {"Thank you... Please wait (4)"}},
        {"a warning in a count's place, then the countdown again whole",
         {{0ms, "Thank you... Please wait (4)"},
          Remove(1000ms),
          {1000ms, "Please remove power from the device for at least 4 seconds."},
          Remove(2000ms),
          {2000ms, "Thank you... Please wait (4)"}},
         {"Thank you... Please wait (4)", "Please remove power from the device for at least 4 seconds.",
          "Thank you... Please wait (4)"}},
        {"the warning to keep the power off once, while it comes back in its own place",
         {{0ms, "Please remove power from the device."},
          {0ms, "Please remove power from the device for at least 4 seconds."},
          Remove(1000ms),
          {1000ms, "Please remove power from the device for at least 4 seconds."},
          Remove(2000ms),
          {2000ms, "Thank you... Please wait (4)"},
          Remove(3000ms),
          {3000ms, "Please remove power from the device for at least 4 seconds."}},
         {"Please remove power from the device.", "Please remove power from the device for at least 4 seconds.",
          "Thank you... Please wait (4)", "Please remove power from the device for at least 4 seconds."}},
        {"a countdown line after another line, not in a count's place, is whole",
         {{0ms, "Thank you... Please wait (4)"}, {100ms, "Thank you... Please wait (3)"}},
         {"Thank you... Please wait (4)", "Thank you... Please wait (3)"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Texts(Said(c.steps)), c.said) << c.name;
}

TEST(LogAnnouncer, ReadsACountOnlyFromACountdownLine)
{
    EXPECT_EQ(CountdownValue("Thank you... Please wait (4)"), 4);
    EXPECT_EQ(CountdownValue("Thank you... Please wait (12)"), 12);
    for (const char* line :
         {"Thank you... Please wait ()", "Thank you... Please wait (4", "Thank you... Please wait (x)",
          "Please wait (4)", "", "Thank you... Please wait (99999999999)"})
        EXPECT_FALSE(CountdownValue(line)) << line;
}

TEST(CountdownPace, SaysEachCountdownAtItsOwnPaceAndEveryOtherTextAlways)
{
    CountdownPace pace(2000ms);
    const LogAnnouncer::Clock::time_point t0{};
    struct Case {
        std::chrono::milliseconds at;
        const char* text;
        bool said;
    };
    const std::vector<Case> cases{
        {0ms, "Remove power from COM6 at usb1/1-3.", true},
        {0ms, "Power is off at COM6 at usb1/1-3: please wait (4)", true},
        {500ms, "Power is off at COM7 at usb1/1-4: please wait (4)", true}, // another device's own
        {1000ms, "Power is off at COM6 at usb1/1-3: please wait (3)", false},
        {1000ms, "Bench done (2)x", true},
        {2000ms, "Power is off at COM6 at usb1/1-3: please wait (2)", true},
        {2100ms, "Power is off at COM7 at usb1/1-4: please wait (3)", false},
        {2600ms, "Power is off at COM7 at usb1/1-4: please wait (2)", true},
        {3000ms, "Power is off at COM6 at usb1/1-3: please wait (1)", false},
        {3000ms, "Connect power to COM6 at usb1/1-3 again.", true},
        {3000ms, "Counting (x)", true},
        {3000ms, "Counting ()", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pace.ShouldSay(c.text, t0 + c.at), c.said) << c.text << " at " << c.at.count() << " ms";
}

} // namespace
