/*
 * Checks how the same calls for log lines, progress lines, boxes and notes come out in the three
 * modes. For Terminal, the raw text with its control sequences is replayed by Screen, and the
 * lines a user would end up seeing are compared. For Pipe and Json the text is compared as
 * written, since nothing can be taken back there. CountDown supplies the hardest sequence, a log
 * line that is removed again with a progress line possibly in between.
 */
#include "cli/ConsoleOutput.h"

#include <sstream>

#include <gtest/gtest.h>

namespace {

// What a terminal shows once it has applied the text: carriage return,
// "clear to the end of the line" and "up one line" are played; the lines
// left, without trailing blanks.
std::vector<std::string> Screen(const std::string& text)
{
    // One empty line is there from the start, so that row always names an existing line; the
    // newline branch below keeps it so by adding a line when row reaches the end.
    std::vector<std::string> lines{""};
    std::size_t row = 0;
    std::size_t col = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n') {
            ++row;
            col = 0;
            if (row == lines.size())
                lines.emplace_back();
        } else if (c == '\r') {
            col = 0;
        } else if (text.compare(i, 3, "\x1b[K") == 0) {
            // The min keeps the resize from growing the line when the cursor stands beyond its
            // end: with 3 characters and col 5 the length stays 3.
            lines[row].resize(std::min(lines[row].size(), col));
            // Together with the loop's own ++i this steps over all three bytes of the sequence.
            i += 2;
        } else if (text.compare(i, 3, "\x1b[A") == 0) {
            // The cursor stops at the top row, and going up leaves the column as it is.
            if (row > 0)
                --row;
            i += 2;
        } else {
            // Text overwrites what is there and leaves the rest, so "abc", a carriage return and
            // "X" give "Xbc". A new line that forgets to clear the old one therefore shows up in
            // the result.
            if (lines[row].size() <= col)
                lines[row].resize(col + 1, ' ');
            lines[row][col++] = c;
        }
    }
    // Empty lines at the end are dropped, so the result says nothing about a final newline. The
    // tests check that on the raw text with ends_with.
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    return lines;
}

using Lines = std::vector<std::string>;

// The worker's countdown as the window gets it: a line, a wait, the line
// removed, the next one.
void CountDown(ConsoleOutput& out, bool withProgress)
{
    out.Log("Please remove power from the device.");
    // Each count is removed again, the last one too, so on a terminal only the lines before and
    // after the loop may remain.
    for (int count = 4; count > 0; --count) {
        out.Log("Thank you... Please wait (" + std::to_string(count) + ")");
        // The progress line comes and goes between a count and its removal. RemoveLastLog must
        // still take off the count, not the line above it.
        if (withProgress) {
            out.Progress("Waiting for the device ... 1 s");
            out.EndProgress();
        }
        out.RemoveLastLog();
    }
    out.Log("Please connect power to the device again.");
}

TEST(ConsoleOutput, TerminalRewritesTheCountdownInPlace)
{
    for (const bool withProgress : {false, true}) {
        SCOPED_TRACE(withProgress ? "with a progress line under each count" : "without");
        std::ostringstream out;
        std::ostringstream notes;
        {
            // The enclosing block ends the ConsoleOutput before the text is read, so the checks
            // see everything it writes, up to its destruction.
            ConsoleOutput console(out, notes, ConsoleOutput::Mode::Terminal);
            CountDown(console, withProgress);
        }
        EXPECT_EQ(Screen(out.str()),
                  (Lines{"Please remove power from the device.", "Please connect power to the device again."}))
            << out.str();
        EXPECT_TRUE(out.str().ends_with("\n")) << "the program leaves the cursor on a line of its own";
    }
}

TEST(ConsoleOutput, TerminalProgressLineGoesAwayAndKeepsTheLog)
{
    std::ostringstream out;
    std::ostringstream notes;
    {
        ConsoleOutput console(out, notes, ConsoleOutput::Mode::Terminal);
        console.Log("Resetting target.");
        for (int s = 8; s > 0; --s)
            console.Progress("Waiting for the device ... " + std::to_string(s) + " s");
        // Read while the progress line is still up: eight calls share one line and only the
        // latest, "1 s", is visible. EndProgress then has to wipe it before the next log line.
        EXPECT_EQ(Screen(out.str()), (Lines{"Resetting target.", "Waiting for the device ... 1 s"}));
        console.EndProgress();
        console.Log("ZIRBootload found at E:\\");
        console.Line("JtKzUpgrader: a box");
        console.Log("");
    }
    // The empty line logged last cannot be seen here, because Screen drops it; the check of the
    // raw ending covers it.
    EXPECT_EQ(Screen(out.str()), (Lines{"Resetting target.", "ZIRBootload found at E:\\", "JtKzUpgrader: a box"}));
    EXPECT_TRUE(out.str().ends_with("JtKzUpgrader: a box\n\n")) << "the closing empty line is kept";
}

TEST(ConsoleOutput, PipeHasWholeLinesOnlyAndJsonOneObjectPerLine)
{
    std::ostringstream pipe;
    std::ostringstream json;
    std::ostringstream notes;
    {
        // The prefix is given to the pipe alone, and the expected text shows it at the start of
        // every line.
        ConsoleOutput piped(pipe, notes, ConsoleOutput::Mode::Pipe, "[E] ");
        ConsoleOutput jsonOut(json, notes, ConsoleOutput::Mode::Json);
        for (ConsoleOutput* out : {&piped, &jsonOut}) {
            CountDown(*out, true);
            // Both forms of the box are passed at once: the pipe prints the plain text, the JSON
            // mode the object. The outcome given to Json below has no plain form, so the pipe
            // shows nothing for it.
            out->Line("JtKzUpgrader: a box", R"({"box": "a box"})");
            out->Json(R"({"outcome": "succeeded"})");
        }
    }
    // All four counts stay, although each was removed, and the progress lines leave no trace.
    EXPECT_EQ(pipe.str(), "[E] Please remove power from the device.\n"
                          "[E] Thank you... Please wait (4)\n"
                          "[E] Thank you... Please wait (3)\n"
                          "[E] Thank you... Please wait (2)\n"
                          "[E] Thank you... Please wait (1)\n"
                          "[E] Please connect power to the device again.\n"
                          "[E] JtKzUpgrader: a box\n");
    EXPECT_EQ(json.str(), "{\"log\": \"Please remove power from the device.\"}\n"
                          "{\"log\": \"Thank you... Please wait (4)\"}\n"
                          "{\"log\": \"Thank you... Please wait (3)\"}\n"
                          "{\"log\": \"Thank you... Please wait (2)\"}\n"
                          "{\"log\": \"Thank you... Please wait (1)\"}\n"
                          "{\"log\": \"Please connect power to the device again.\"}\n"
                          "{\"box\": \"a box\"}\n"
                          "{\"outcome\": \"succeeded\"}\n");
    EXPECT_EQ(notes.str(), "");
}

TEST(ConsoleOutput, NotesGoToTheirOwnStreamAfterTheLogLine)
{
    std::ostringstream out;
    std::ostringstream notes;
    ConsoleOutput console(out, notes, ConsoleOutput::Mode::Terminal);
    console.Log("Erasing old firmware");
    // The ConsoleOutput is still alive when the streams are read below, so the newline after the
    // log line must come from this call and not from the destructor.
    console.Note("Interrupted: nothing was changed on the device.");
    EXPECT_EQ(out.str(), "Erasing old firmware\n") << "the log line is finished before the note";
    EXPECT_EQ(notes.str(), "Interrupted: nothing was changed on the device.\n");
}

} // namespace
