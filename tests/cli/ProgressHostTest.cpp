/*
 * Checks what a wait turns into when it passes through ProgressHost: the sleeps that reach the
 * inner host and the text written to the console. RecordingHost keeps the sleeps and a string
 * stream takes the text, so both sides of one wait can be compared. One test runs waits to their
 * end in different output modes, the other has the serve callback end one early.
 */
#include "cli/ProgressHost.h"
#include "cli/ConsoleOutput.h"
#include "support/RecordingHost.h"

#include <sstream>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

struct Case {
    const char* name;
    ConsoleOutput::Mode mode;
    std::chrono::milliseconds wait;
    std::vector<long long> sleeps; // as the inner host saw them
    std::string shown;             // what the console shows
};

TEST(ProgressHost, LongWaitsCountDownOnATerminalOnly)
{
    // Each redraw is a carriage return plus the erase-to-end-of-line sequence, then the new text;
    // the last redraw has no text, so the line ends up blank. The seconds are rounded up: 2500 ms
    // shows 3 s, sleeps the odd 500 ms, then shows 2 s and 1 s before a full second each.
    const std::string eight = "Waiting for the device ... 8 s";
    const Case cases[] = {
        {"eight seconds on a terminal",
         ConsoleOutput::Mode::Terminal,
         8000ms,
         {1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000},
         eight + "\r\x1b[KWaiting for the device ... 7 s\r\x1b[KWaiting for the device ... 6 s"
                 "\r\x1b[KWaiting for the device ... 5 s\r\x1b[KWaiting for the device ... 4 s"
                 "\r\x1b[KWaiting for the device ... 3 s\r\x1b[KWaiting for the device ... 2 s"
                 "\r\x1b[KWaiting for the device ... 1 s\r\x1b[K"},
        {"a part of a second first",
         ConsoleOutput::Mode::Terminal,
         2500ms,
         {500, 1000, 1000},
         "Waiting for the device ... 3 s\r\x1b[KWaiting for the device ... 2 s\r\x1b[KWaiting for the device ... 1 s"
         "\r\x1b[K"},
        {"a countdown tick", ConsoleOutput::Mode::Terminal, 1000ms, {1000}, ""},
        {"in a pipe", ConsoleOutput::Mode::Pipe, 8000ms, {8000}, ""},
        {"with JSON", ConsoleOutput::Mode::Json, 8000ms, {8000}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream out;
        std::ostringstream notes;
        ConsoleOutput console(out, notes, c.mode);
        RecordingHost inner;
        ProgressHost host(inner, console);
        // The callback agrees every time, so true here means the wait ran its full length.
        EXPECT_TRUE(host.SleepServing(c.wait, [] { return true; }));
        EXPECT_EQ(inner.Sleeps(), c.sleeps);
        EXPECT_EQ(out.str(), c.shown);
    }
}

TEST(ProgressHost, WaitEndedByItsServeClearsTheLine)
{
    std::ostringstream out;
    std::ostringstream notes;
    ConsoleOutput console(out, notes, ConsoleOutput::Mode::Terminal);
    RecordingHost inner;
    ProgressHost host(inner, console);
    int serves = 0;
    // Served before and after the first tick's wait, then refused.
    EXPECT_FALSE(host.SleepServing(8000ms, [&] { return ++serves < 3; }));
    // The third call refuses after 7 s is already drawn, so only one tick was slept.
    EXPECT_EQ(inner.Sleeps(), (std::vector<long long>{1000}));
    EXPECT_TRUE(out.str().ends_with("Waiting for the device ... 7 s\r\x1b[K")) << out.str();
    host.Sleep(100ms);
    EXPECT_EQ(inner.Sleeps().back(), 100) << "a plain wait passes unchanged";
}

} // namespace
