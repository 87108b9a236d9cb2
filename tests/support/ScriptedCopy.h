#pragma once

#include "bench/JsonWriter.h"
#include "process/ChildProcess.h"

#include <deque>
#include <optional>
#include <string>
#include <vector>

// Copies of the console program that a bench test scripts: the JSON lines
// a copy prints, and how it ends.

inline std::string Log(const std::string& text)
{
    return JsonObject().Add("log", text).Text();
}

inline std::string Outcome(const char* outcome)
{
    return JsonObject().Add("oldVersion", "1.0.5.2").Add("newVersion", "2.1.0.7").Add("outcome", outcome).Text();
}

// How a scripted copy behaves besides the lines it prints, one a read.
struct Script {
    std::vector<std::string> lines;
    bool hangs = false;                // never ends its streams by itself
    bool stopsWhenAsked = false;       // then prints its interrupted outcome and ends
    std::optional<int> exitStatus = 0; // none: killed
};

class ScriptedCopy final : public ChildProcess {
public:
    ScriptedCopy(std::string name, Script script, std::vector<std::string>& journal)
        : m_name(std::move(name)), m_lines(script.lines.begin(), script.lines.end()), m_script(std::move(script)),
          m_journal(journal)
    {
    }
    ~ScriptedCopy() override { m_journal.push_back("gone " + m_name); }

    bool Read(int, std::string& out, std::string&) override
    {
        if (m_asked && m_script.stopsWhenAsked) {
            out += Outcome("interrupted") + "\n";
            return false;
        }
        if (m_lines.empty())
            return m_script.hangs;
        out += m_lines.front() + "\n";
        m_lines.pop_front();
        return true;
    }
    void Interrupt() override
    {
        m_asked = true;
        m_journal.push_back("interrupt " + m_name);
    }
    std::optional<int> Wait() override { return m_script.exitStatus; }

private:
    std::string m_name;
    std::deque<std::string> m_lines;
    Script m_script;
    std::vector<std::string>& m_journal;
    bool m_asked = false;
};
