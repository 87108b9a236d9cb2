// What a screen reader is told of each new log line: every step, the lines
// that ask for the user's hand marked so, and a countdown thinned.
#include "app/LogAnnouncements.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* line;
    const char* previous;
    bool announce;
    const char* text;
    bool asksToAct;
};

constexpr Case kCases[] = {
    // Steps are said as they are written; the outcome too.
    {"Resetting target.", "", true, "Resetting target.", false},
    {"ZIRBootload found at E:\\", "Resetting target.", true, "ZIRBootload found at E:\\", false},
    {"Upgrade successful.", "Upgrading with NEW.BIN.", true, "Upgrade successful.", false},
    // The empty line that closes an upgrade says nothing.
    {"", "Upgrade successful.", false, "", false},
    {"   ", "Upgrade successful.", false, "", false},
    // A hand on the device.
    {"Please remove power from the device.", "Upgrade failed. Retrying.", true, "Please remove power from the device.",
     true},
    {"Please connect power to the device again.", "Thank you... Please wait (1)", true,
     "Please connect power to the device again.", true},
    {"Upgrade failed. Please reset the device and try again.", "", true,
     "Upgrade failed. Please reset the device and try again.", true},
    // The indent that lines up a refusal's second line is not read out.
    {"          Please read help information.",
     "Error: Selected file does not appear to be a valid KZ/JT firmware file.", true, "Please read help information.",
     true},
    // A countdown: its first line, then every other second.
    {"Thank you... Please wait (4)", "Please remove power from the device.", true, "Thank you... Please wait (4)",
     false},
    {"Thank you... Please wait (3)", "Thank you... Please wait (4)", false, "", false},
    {"Thank you... Please wait (2)", "Thank you... Please wait (3)", true, "Thank you... Please wait (2)", false},
    {"Thank you... Please wait (1)", "Thank you... Please wait (2)", false, "", false},
    // After the warning the count starts at 3, which is its first line.
    {"Thank you... Please wait (3)", "Please remove power from the device for at least 4 seconds.", true,
     "Thank you... Please wait (3)", false},
    // The warning once, not each second it comes back.
    {"Please remove power from the device for at least 4 seconds.", "Please remove power from the device.", true,
     "Please remove power from the device for at least 4 seconds.", true},
    {"Please remove power from the device for at least 4 seconds.",
     "Please remove power from the device for at least 4 seconds.", false, "", false},
    {"Please remove power from the device for at least 4 seconds.", "Thank you... Please wait (2)", true,
     "Please remove power from the device for at least 4 seconds.", true},
    // Only the countdown's own form is thinned.
    {"Thank you... Please wait (x)", "Thank you... Please wait (4)", true, "Thank you... Please wait (x)", true},
};

TEST(LogAnnouncements, EachLineIsToldAsItAsksThinnedWhereItRepeats)
{
    for (const Case& c : kCases) {
        const LogAnnouncement a = AnnounceLogLine(c.line, c.previous);
        EXPECT_EQ(a.announce, c.announce) << '"' << c.line << "\" after \"" << c.previous << '"';
        EXPECT_EQ(a.text, c.text) << c.line;
        EXPECT_EQ(a.asksToAct, c.asksToAct) << c.line;
    }
}

// A whole power cycle as the worker writes it: what the user hears.
TEST(LogAnnouncements, APowerCycleIsHeardStepByStep)
{
    const char* written[] = {"Please remove power from the device.",
                             "Please remove power from the device for at least 4 seconds.",
                             "Please remove power from the device for at least 4 seconds.",
                             "Thank you... Please wait (3)",
                             "Thank you... Please wait (2)",
                             "Thank you... Please wait (1)",
                             "Please connect power to the device again.",
                             "Upgrade successful.",
                             ""};
    std::vector<std::string> heard;
    std::string previous;
    for (const char* line : written) {
        const LogAnnouncement a = AnnounceLogLine(line, previous);
        if (a.announce)
            heard.push_back((a.asksToAct ? "! " : "") + a.text);
        previous = line;
    }
    EXPECT_EQ(heard, (std::vector<std::string>{"! Please remove power from the device.",
                                               "! Please remove power from the device for at least 4 seconds.",
                                               "Thank you... Please wait (3)", "Thank you... Please wait (2)",
                                               "! Please connect power to the device again.", "Upgrade successful."}));
}

} // namespace
