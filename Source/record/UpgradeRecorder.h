#pragma once

#include "record/UpgradeRecord.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

// A program's way into the record of upgrades: an entry for each Upgrade
// command that reached a device, written as the command goes. Whatever
// cannot be recorded leaves the upgrade as it is; the program is told the
// first such trouble once, for it to say where its user looks (standard
// error), never in the window's log.

namespace record {

class CommandRecording;

class UpgradeRecorder {
public:
    // `program` and `version` name the program in every entry.
    UpgradeRecorder(std::filesystem::path folder, std::string program, std::string version,
                    std::function<void(const std::string&)> sayTrouble);
    UpgradeRecorder(const UpgradeRecorder&) = delete;
    UpgradeRecorder& operator=(const UpgradeRecorder&) = delete;

    // As the program starts: the entries that programs which ended on the
    // way left are closed into the record as interrupted.
    void CloseInterrupted();

    // The entry of a command that has reached a device, begun with its start
    // time, the program, this computer and `fields`. Never null: an entry
    // that cannot be begun records nothing.
    std::shared_ptr<CommandRecording> Begin(const nlohmann::ordered_json& fields);

    // The first trouble is told, the rest is not.
    void Trouble(const std::string& what);

private:
    UpgradeRecord m_record;
    std::string m_program;
    std::string m_version;
    std::function<void(const std::string&)> m_sayTrouble;
    std::mutex m_mutex;
    bool m_troubleSaid = false;
};

// One command's entry, from its beginning to its outcome. Any thread; once
// finished, nothing more reaches it. The recorder outlives it: a program
// makes its recorder before its window, whose workers end before it goes.
class CommandRecording {
public:
    CommandRecording(UpgradeRecorder& recorder, std::unique_ptr<RecordedUpgrade> entry);
    ~CommandRecording();
    CommandRecording(const CommandRecording&) = delete;
    CommandRecording& operator=(const CommandRecording&) = delete;

    // Fields learnt on the way; an object whose values replace those of the
    // same keys.
    void Set(const nlohmann::ordered_json& fields);
    void Line(std::string_view text);
    void LineRemoved();
    void Box(std::string_view text, std::string_view caption);
    // "succeeded", "failed", "refused", "closed" or "no-device".
    void Finish(std::string_view outcome);

private:
    double Seconds() const;
    // False, and the trouble told, when `write` failed: the entry then goes
    // on without what it lost, and says so when it is finished.
    bool Check(bool written, const std::string& error);

    UpgradeRecorder& m_recorder;
    std::mutex m_mutex;
    std::unique_ptr<RecordedUpgrade> m_entry; // none when it could not begin, or once finished
    const std::chrono::steady_clock::time_point m_start;
    bool m_incomplete = false;
};

} // namespace record
