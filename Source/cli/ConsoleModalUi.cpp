/*
 * Answers the upgrade's dialogs from the command line's choices, asking on the terminal only to
 * confirm the comparison. The comparison and the message boxes go to ConsoleOutput as text and
 * JSON together, and the caller gets back the id or index a dialog would give. Two flags keep how
 * the comparison ended for later queries.
 */
#include "cli/ConsoleModalUi.h"

#include "bench/JsonWriter.h"
#include "cli/ConsoleOutput.h"

namespace {

constexpr const char* kProgramName = "JtKzUpgrader";

JsonObject VersionJson(const VersionInfo& info)
{
    return JsonObject().Add("version", info.version).Add("crc", info.crc).Add("timestamp", info.timestamp);
}

} // namespace

std::string ComparisonText(const VersionInfo& file, const VersionInfo& target)
{
    const auto group = [](const char* title, const VersionInfo& info) {
        return std::string(title) + "\n" + "     Version:  " + info.version + "\n" + "         CRC:  " + info.crc +
               "\n" + "   Timestamp:  " + info.timestamp + "\n";
    };
    return group("Selected File", file) + group("Target", target);
}

std::optional<std::size_t> ConsoleModalUi::ChoosePort(const std::vector<std::string>& names)
{
    if (!m_answers.portName)
        return std::nullopt;
    // The name must match exactly; among duplicates the first one wins.
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == *m_answers.portName)
            return i;
    // Gone since the command line's choice: no port, and the drive path
    // finds no other device's drive either.
    return std::nullopt;
}

int ConsoleModalUi::CompareVersions(const VersionInfo& file, const VersionInfo& target)
{
    std::string text = ComparisonText(file, target);
    // ComparisonText ends in a newline and Line adds its own, so one is dropped to avoid an empty
    // row.
    text.pop_back();
    m_out.Line(text, JsonObject()
                         .Add("compare", JsonObject().Add("file", VersionJson(file)).Add("target", VersionJson(target)))
                         .Text());
    // With --yes Ask is never called, so nothing is prompted and m_unasked stays false.
    m_confirmed = m_answers.yes || Ask();
    return m_confirmed ? kIdOk : kIdCancel;
}

bool ConsoleModalUi::Ask()
{
    if (!m_answers.terminalInput || !m_answers.readAnswer) {
        m_unasked = true;
        m_out.Note("Not confirmed: standard input is no terminal to ask on; --yes proceeds without asking.");
        return false;
    }
    m_out.Prompt("Do you want to proceed? [y/N] ");
    const std::optional<std::string> answer = m_answers.readAnswer();
    if (!answer)
        m_out.Prompt("\n");
    // Only these four spellings confirm: an empty line, YES or a y followed by a space is a no, as
    // is a missing answer.
    return answer && (*answer == "y" || *answer == "Y" || *answer == "yes" || *answer == "Yes");
}

int ConsoleModalUi::MessageBox(const std::string& text, const std::optional<std::string>& caption, unsigned,
                               const WindowPrimitives*)
{
    const std::string title = caption.value_or(kProgramName);
    m_out.Line(title + ": " + text, JsonObject().Add("box", text).Add("caption", title).Text());
    return kIdOk;
}
