#pragma once

#include <string>
#include <string_view>

// What a screen reader is told of a line added to the progress log. A user
// who cannot see the log hears each step as it comes, above all a line that
// asks for a hand on the device, but not each second of a countdown.
struct LogAnnouncement {
    bool announce = false;
    // The words to say: the line without the indent that lines it up.
    std::string text;
    // The line asks the user to do something (power, reset, read the help):
    // said at once, not queued behind what is still being read.
    bool asksToAct = false;
};

// `previous` is the line added just before `line`, even when the log has
// removed it since (a countdown's line replaces itself); empty for none.
LogAnnouncement AnnounceLogLine(std::string_view line, std::string_view previous);
