/*
 * Prints log, progress and other lines while tracking where the cursor stands, so that a
 * terminal's last rows can be rewritten. m_tail says which kind of unfinished row is open, and
 * m_logAbove whether the last log line is one row up. The printing calls take m_mutex first,
 * because FinishTail and Write expect it held and do not lock.
 */
#include "cli/ConsoleOutput.h"

#include "bench/JsonWriter.h"

#include <ostream>

namespace {

// Back to the start of the line and clear it.
constexpr const char* kClearLine = "\r\x1b[K";
// Up one line.
constexpr const char* kLineUp = "\x1b[A";

} // namespace

ConsoleOutput::ConsoleOutput(std::ostream& out, std::ostream& notes, Mode mode, std::string prefix)
    : m_out(out), m_notes(notes), m_mode(mode), m_prefix(std::move(prefix))
{
}

ConsoleOutput::~ConsoleOutput()
{
    // A prompt or a shell after the program starts on a line of its own.
    std::lock_guard lock(m_mutex);
    FinishTail();
    m_out.flush();
}

void ConsoleOutput::Write(std::ostream& to, const std::string& text)
{
    to.write(text.data(), static_cast<std::streamsize>(text.size()));
    // An open log line or question has no newline yet, so without the flush it could stay unseen
    // in the buffer.
    to.flush();
}

void ConsoleOutput::FinishTail()
{
    if (m_tail == Tail::Log) {
        Write(m_out, "\n");
        m_logAbove = true;
    } else if (m_tail == Tail::Progress) {
        Write(m_out, kClearLine);
    }
    m_tail = Tail::None;
}

void ConsoleOutput::Log(const std::string& text)
{
    std::lock_guard lock(m_mutex);
    switch (m_mode) {
    case Mode::Json:
        Write(m_out, JsonObject().Add("log", text).Text() + "\n");
        return;
    case Mode::Pipe:
        Write(m_out, m_prefix + text + "\n");
        return;
    case Mode::Terminal:
        FinishTail();
        // The newline is held back so that RemoveLastLog can wipe this row: after logging A and
        // then B, a removal clears only B.
        Write(m_out, m_prefix + text);
        m_tail = Tail::Log;
        return;
    }
}

void ConsoleOutput::RemoveLastLog()
{
    std::lock_guard lock(m_mutex);
    if (m_mode != Mode::Terminal)
        return;
    if (m_tail == Tail::Log) {
        Write(m_out, kClearLine);
    } else if (m_logAbove) {
        // A progress line came under it, or it was finished by a line that
        // is gone again: the log line is one up.
        if (m_tail == Tail::Progress)
            Write(m_out, kClearLine);
        Write(m_out, std::string(kLineUp) + kClearLine);
    }
    m_tail = Tail::None;
    // Only one line can be taken back: a second call in a row writes nothing.
    m_logAbove = false;
}

void ConsoleOutput::Progress(const std::string& text)
{
    std::lock_guard lock(m_mutex);
    if (m_mode != Mode::Terminal)
        return;
    if (m_tail == Tail::Log) {
        Write(m_out, "\n");
        m_logAbove = true;
    } else if (m_tail == Tail::Progress) {
        Write(m_out, kClearLine);
    }
    Write(m_out, m_prefix + text);
    m_tail = Tail::Progress;
}

void ConsoleOutput::EndProgress()
{
    std::lock_guard lock(m_mutex);
    if (m_tail != Tail::Progress)
        return;
    Write(m_out, kClearLine);
    m_tail = Tail::None;
}

void ConsoleOutput::Line(const std::string& text, const std::string& json)
{
    std::lock_guard lock(m_mutex);
    if (m_mode == Mode::Json) {
        if (!json.empty())
            Write(m_out, json + "\n");
        return;
    }
    FinishTail();
    Write(m_out, m_prefix + text + "\n");
    // FinishTail may just have set this, but the row above now holds this text, which
    // RemoveLastLog must not erase.
    m_logAbove = false;
}

void ConsoleOutput::Json(const std::string& json)
{
    std::lock_guard lock(m_mutex);
    if (m_mode == Mode::Json)
        Write(m_out, json + "\n");
}

void ConsoleOutput::Note(const std::string& text)
{
    std::lock_guard lock(m_mutex);
    FinishTail();
    m_logAbove = false;
    m_out.flush();
    Write(m_notes, m_prefix + text + "\n");
}

void ConsoleOutput::Prompt(const std::string& text)
{
    std::lock_guard lock(m_mutex);
    FinishTail();
    m_logAbove = false;
    // In JSON mode the question goes beside the output, which keeps m_out to JSON lines.
    Write(m_mode == Mode::Json ? m_notes : m_out, m_prefix + text);
}
