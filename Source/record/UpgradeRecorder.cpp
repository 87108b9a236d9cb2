/*
 * Carries a command's progress into an entry of the record and keeps a failing record from
 * stopping the command. Begin wraps a newly begun entry, or none, in a CommandRecording. Its calls
 * take the recording's mutex, write to the entry while it is whole and hand failures to Trouble,
 * which speaks once per recorder. Finish lets go of the entry, after which the same calls do
 * nothing.
 */
#include "record/UpgradeRecorder.h"

#include "host/TextConversion.h"
#include "record/RecordFile.h"

using json = nlohmann::ordered_json;

namespace record {

UpgradeRecorder::UpgradeRecorder(std::filesystem::path folder, std::string program, std::string version,
                                 std::function<void(const std::string&)> sayTrouble)
    : m_record(std::move(folder)), m_program(std::move(program)), m_version(std::move(version)),
      m_sayTrouble(std::move(sayTrouble))
{
}

void UpgradeRecorder::CloseInterrupted()
{
    // Silent here: without a folder there is nothing to close, and Begin tells the trouble once a
    // command needs the record.
    if (m_record.Folder().empty())
        return;
    std::string error;
    // Also when some were passed over: they stay out of the record until
    // their trouble is mended.
    if (m_record.CloseInterrupted(error) < 0 || !error.empty())
        Trouble(error);
}

std::shared_ptr<CommandRecording> UpgradeRecorder::Begin(const json& fields)
{
    if (m_record.Folder().empty()) {
        Trouble("no folder for it: neither XDG_STATE_HOME nor HOME is set");
        return std::make_shared<CommandRecording>(*this, nullptr);
    }
    std::unique_ptr<RecordedUpgrade> begun;
    // An exception while the entry is put together ends here as a trouble; begun is then still
    // null and the command goes on unrecorded.
    try {
        const auto now = std::chrono::system_clock::now();
        json entry = {{"start", UtcTime(now)},
                      {"utcOffset", UtcOffset(now)},
                      {"program", m_program},
                      {"version", m_version},
                      {"computer", ComputerName()}};
        // Merged after the defaults, so the caller's value wins: a "version" in fields replaces
        // m_version. Anything but an object is skipped, since update would throw on it.
        if (fields.is_object())
            entry.update(fields);
        std::string error;
        begun = m_record.Begin(entry, error);
        if (!begun)
            Trouble(error);
    } catch (const std::exception& e) {
        Trouble(e.what());
    }
    return std::make_shared<CommandRecording>(*this, std::move(begun));
}

void UpgradeRecorder::Trouble(const std::string& what)
{
    {
        // Guards the flag alone and is released before the callback runs, so a slow callback holds
        // up no other thread here.
        std::lock_guard lock(m_mutex);
        if (m_troubleSaid)
            return;
        m_troubleSaid = true;
    }
    if (m_sayTrouble)
        m_sayTrouble("the record of upgrades in " + Utf8FromPath(m_record.Folder()) + " is not kept: " + what);
}

CommandRecording::CommandRecording(UpgradeRecorder& recorder, std::unique_ptr<RecordedUpgrade> entry)
    : m_recorder(recorder), m_entry(std::move(entry)), m_start(std::chrono::steady_clock::now())
{
}

// A recording dropped unfinished (a program that ends without an outcome)
// leaves its entry to be closed as interrupted.
CommandRecording::~CommandRecording() = default;

void CommandRecording::Set(const json& fields)
{
    std::lock_guard lock(m_mutex);
    std::string error;
    // Check takes error by reference and so sees the text AddFields put there. After one failed
    // write nothing more is added until Finish, so the log stops at the gap.
    if (m_entry && !m_incomplete)
        Check(m_entry->AddFields(fields, error), error);
}

void CommandRecording::Line(std::string_view text)
{
    std::lock_guard lock(m_mutex);
    std::string error;
    if (m_entry && !m_incomplete)
        Check(m_entry->AddLine(text, Seconds(), error), error);
}

void CommandRecording::LineRemoved()
{
    std::lock_guard lock(m_mutex);
    std::string error;
    if (m_entry && !m_incomplete)
        Check(m_entry->RemoveLine(Seconds(), error), error);
}

void CommandRecording::Box(std::string_view text, std::string_view caption)
{
    std::lock_guard lock(m_mutex);
    std::string error;
    if (m_entry && !m_incomplete)
        Check(m_entry->AddBox(text, caption, Seconds(), error), error);
}

void CommandRecording::Finish(std::string_view outcome)
{
    std::lock_guard lock(m_mutex);
    if (!m_entry)
        return;
    std::string error;
    // An entry that lost a line says so: its log is not the whole story.
    if (m_incomplete)
        m_entry->AddFields(json{{"incomplete", true}}, error);
    if (!m_entry->Finish(outcome, error)) {
        m_recorder.Trouble(error);
        // Left to the next program to close, with what it holds.
        m_entry->Abandon();
    }
    m_entry.reset();
}

double CommandRecording::Seconds() const
{
    // The steady clock never goes back, so setting the system time during an upgrade cannot
    // disorder the entry's times.
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
}

bool CommandRecording::Check(bool written, const std::string& error)
{
    if (written)
        return true;
    m_incomplete = true;
    // Runs with this recording's mutex held, so the callback must not call into the same
    // recording.
    m_recorder.Trouble(error);
    return false;
}

} // namespace record
