#pragma once

#include "record/RecordFile.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The record of upgrades: one JSON object a line for every upgrade a program
// began on a device, kept in a folder that every program of this user shares
// (record::DefaultRecordFolder). An entry is written as the upgrade goes: it
// begins in a file of its own, every log line is appended to that file and
// written through to the disk at once, and when the upgrade ends the whole
// entry is appended to the record and its file removed. A program that ends
// on the way (a crash, a power loss) leaves its file, which the next program
// to start closes into the record as "interrupted". Any number of programs
// write at once: appends to the record take a lock, so entries never mix.
// The record never throws: whatever cannot be written is an error told to
// the caller, who carries on without it.

namespace record {

inline constexpr const char* kRecordFile = "upgrades.jsonl";
// The record's older entries, once it grew past its bound.
inline constexpr const char* kOlderRecordFile = "upgrades.1.jsonl";
// Held while the record is appended to, rotated or read.
inline constexpr const char* kLockFile = "upgrades.lock";
// The file of an entry being written: "entry-ID.jsonl".
inline constexpr const char* kEntryFilePrefix = "entry-";
// The record is rotated before an append would take it past this size,
// keeping one older file: two record files hold thousands of upgrades.
inline constexpr std::uint64_t kRotateAt = 4u << 20;

inline constexpr const char* kInterrupted = "interrupted";

// `when` as the record writes times: UTC, ISO 8601, "2026-12-14T11:45:00Z".
std::string UtcTime(std::chrono::system_clock::time_point when);

// The entries of one record file's text, oldest first. A line that is no
// JSON object (cut short by a power loss while it was appended, or not the
// record's) is passed over.
std::vector<nlohmann::ordered_json> ParseEntries(std::string_view text);

// The entry that an entry file's text tells: its first line, the entry as
// begun, then one line per log item ({"at","line"} or {"at","box",
// "caption"}), per line taken off the log again ({"at","removed"}: the last
// line still shown gets "until"), per fields learnt on the way ({"set":
// {...}}, merged into the entry), and the outcome once known. None when the
// first line is no object; an entry without an outcome is "interrupted".
std::optional<nlohmann::ordered_json> EntryOfEntryFile(std::string_view text);

class RecordedUpgrade;

class UpgradeRecord {
public:
    explicit UpgradeRecord(std::filesystem::path folder, std::uint64_t rotateAt = kRotateAt);
    ~UpgradeRecord();
    UpgradeRecord(const UpgradeRecord&) = delete;
    UpgradeRecord& operator=(const UpgradeRecord&) = delete;

    const std::filesystem::path& Folder() const { return m_folder; }

    // Begins an entry with the fields of `entry` (an object); the record adds
    // "id", "log" and "outcome". None when its file cannot be written.
    std::unique_ptr<RecordedUpgrade> Begin(const nlohmann::ordered_json& entry, std::string& error);

    // Closes into the record the entries whose programs ended without
    // finishing them. How many; -1 when the record cannot be written.
    int CloseInterrupted(std::string& error);

    // Every entry, oldest first. None when the record cannot be read; an
    // empty list when it holds nothing yet.
    std::optional<std::vector<nlohmann::ordered_json>> Entries(std::string& error);

private:
    std::filesystem::path m_folder;
    std::uint64_t m_rotateAt;
};

// An entry being written. Its file stays locked while the object lives, so
// that no other program takes it for an interrupted one.
class RecordedUpgrade {
public:
    ~RecordedUpgrade();
    RecordedUpgrade(const RecordedUpgrade&) = delete;
    RecordedUpgrade& operator=(const RecordedUpgrade&) = delete;

    const std::string& Id() const { return m_id; }

    // A log line, `seconds` after the upgrade began, on the disk when this
    // returns. So is everything below.
    bool AddLine(std::string_view line, double seconds, std::string& error);
    // The log's last line was taken off again (a countdown shows each count
    // in the place of the one before): it keeps its place in the entry, with
    // the time it went.
    bool RemoveLine(double seconds, std::string& error);
    // A message box the user was shown.
    bool AddBox(std::string_view text, std::string_view caption, double seconds, std::string& error);
    // Fields learnt after the entry began (the device's version once it was
    // asked, the image once chosen): merged into the entry's object.
    bool AddFields(const nlohmann::ordered_json& fields, std::string& error);

    // The outcome ("succeeded", "failed", "refused", "closed", "no device"):
    // the entry goes into the record. Once finished, nothing more is added.
    bool Finish(std::string_view outcome, std::string& error);

    // Lets go of the entry file without finishing it, as a program that
    // stops on the way would: the next CloseInterrupted closes it.
    void Abandon();

private:
    friend class UpgradeRecord;
    bool Append(const nlohmann::ordered_json& item, std::string& error);
    RecordedUpgrade(std::filesystem::path folder, std::uint64_t rotateAt, std::string id, std::filesystem::path path,
                    std::unique_ptr<RecordFile> file);

    std::filesystem::path m_folder;
    std::uint64_t m_rotateAt;
    std::string m_id;
    std::filesystem::path m_path;
    std::unique_ptr<RecordFile> m_file; // none once finished or abandoned
};

} // namespace record
