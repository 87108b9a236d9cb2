#pragma once

#include <iosfwd>
#include <mutex>
#include <string>

// Everything the console program prints, from any thread, one whole line at
// a time. On a terminal the last log line stays open, so that the worker's
// countdown (a line removed and written again) is rewritten in place, and a
// progress line under it counts a long wait down; in a pipe every line comes
// whole and nothing is rewritten. With JSON each log line is an object of
// its own ({"log": "..."}) and there is no progress line.
class ConsoleOutput {
public:
    enum class Mode { Terminal, Pipe, Json };

    // `prefix` starts every text line (e.g. a device's name when several
    // run at once); `notes` takes what is said beside JSON output.
    ConsoleOutput(std::ostream& out, std::ostream& notes, Mode mode, std::string prefix = {});
    ConsoleOutput(const ConsoleOutput&) = delete;
    ConsoleOutput& operator=(const ConsoleOutput&) = delete;
    ~ConsoleOutput();

    Mode GetMode() const { return m_mode; }
    bool ShowsProgress() const { return m_mode == Mode::Terminal; }

    // A line of the program's progress log, exactly as the window shows it.
    void Log(const std::string& text);
    // Takes the last log line back where the screen allows it (a terminal).
    void RemoveLastLog();
    // A transient line under the log (terminal only); the next call of any
    // kind replaces or clears it.
    void Progress(const std::string& text);
    void EndProgress();

    // A whole line of text (a message box, the comparison, a note); in JSON
    // mode `json` is written instead, when given.
    void Line(const std::string& text, const std::string& json = {});
    // A JSON object on a line of its own (JSON mode only).
    void Json(const std::string& json);
    // Said beside the output, e.g. the reason for a refusal: standard error.
    void Note(const std::string& text);
    // A question left open for the answer on the same line.
    void Prompt(const std::string& text);

private:
    enum class Tail { None, Log, Progress };

    void FinishTail();
    void Write(std::ostream& to, const std::string& text);

    std::mutex m_mutex;
    std::ostream& m_out;
    std::ostream& m_notes;
    const Mode m_mode;
    const std::string m_prefix;
    Tail m_tail = Tail::None;
    bool m_logAbove = false; // the line above the cursor is the last log line
};
