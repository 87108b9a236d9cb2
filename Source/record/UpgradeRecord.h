#pragma once

#include "record/RecordFile.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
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
// An entry's file takes log lines, boxes and fields up to this size; past
// it the entry keeps its outcome and says "incomplete": true. A log of many
// thousand lines fits; a runaway one cannot grow the record without end.
inline constexpr std::uint64_t kEntryBound = 1u << 20;

inline constexpr const char* kInterrupted = "interrupted";

// `when` as the record writes times: UTC, ISO 8601, "2026-12-14T11:45:00Z".
std::string UtcTime(std::chrono::system_clock::time_point when);

// The entries of one record file's text, oldest first. A line that is no
// JSON object (cut short by a power loss while it was appended, or not the
// record's) is passed over.
std::vector<nlohmann::ordered_json> ParseEntries(std::string_view text);

// Whether a record file's line is an entry: a JSON object.
bool IsEntryLine(std::string_view line);

// The entry that an entry file's text tells: its first line, the entry as
// begun (an object with its "id"), then one line per log item ({"at","line"} or {"at","box",
// "caption"}), per line taken off the log again ({"at","removed"}: the last
// line still shown gets "until"), per fields learnt on the way ({"set":
// {...}}, merged into the entry), and the outcome once known. None when the
// first line is no object with an id; an entry without an outcome is
// "interrupted". Past kEntryBound of items, the rest of its log and fields
// are left out and the entry says "incomplete": true.
std::optional<nlohmann::ordered_json> EntryOfEntryFile(std::string_view text);

class RecordedUpgrade;

// The record as it stood when it was taken, to be read any number of times
// in bounded memory while other programs go on writing it.
class RecordSnapshot {
public:
    // Calls `entry` with each entry, oldest first, until it returns false.
    // False when a file could not be read.
    bool ForEachEntry(const std::function<bool(const nlohmann::ordered_json&)>& entry, std::string& error) const;
    // The same with each entry's line as stored, for a reader that need not
    // parse every entry: telling that a line is an entry takes no memory.
    bool ForEachEntryLine(const std::function<bool(std::string_view)>& entry, std::string& error) const;

    // One of the record's files, open, and its length when it was taken.
    struct Part {
        std::filesystem::path path;
        std::shared_ptr<RecordFile> file;
        std::uint64_t size = 0;
    };

private:
    friend class UpgradeRecord;
    std::vector<Part> m_parts;
};

class UpgradeRecord {
public:
    explicit UpgradeRecord(std::filesystem::path folder, std::uint64_t rotateAt = kRotateAt,
                           std::chrono::milliseconds patience = kLockPatience);
    ~UpgradeRecord();
    UpgradeRecord(const UpgradeRecord&) = delete;
    UpgradeRecord& operator=(const UpgradeRecord&) = delete;

    const std::filesystem::path& Folder() const { return m_folder; }

    // Begins an entry with the fields of `entry` (an object); the record adds
    // "id", "log" and "outcome". None when its file cannot be written.
    std::unique_ptr<RecordedUpgrade> Begin(const nlohmann::ordered_json& entry, std::string& error);

    // Closes into the record the entries whose programs ended without
    // finishing them. How many; -1 when the record cannot be written. An
    // entry file that cannot be opened or read (another user's, a folder of
    // that name) is passed over and the rest are closed: `error` then says
    // the first such trouble.
    int CloseInterrupted(std::string& error);

    // The record's files as they are now. None when they cannot be opened;
    // an empty one when the record holds nothing yet.
    std::optional<RecordSnapshot> Snapshot(std::string& error);

    // Every entry, oldest first, all at once: for records known to be small.
    std::optional<std::vector<nlohmann::ordered_json>> Entries(std::string& error);

private:
    friend class RecordedUpgrade;
    std::filesystem::path m_folder;
    std::uint64_t m_rotateAt;
    std::chrono::milliseconds m_patience;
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
    // An item of the entry; past kEntryBound, left out and the entry marked.
    bool AppendItem(const nlohmann::ordered_json& item, std::string& error);
    bool Append(const std::string& line, std::string& error);
    RecordedUpgrade(const UpgradeRecord& record, std::string id, std::filesystem::path path,
                    std::unique_ptr<RecordFile> file, std::uint64_t size);

    std::filesystem::path m_folder;
    std::uint64_t m_rotateAt;
    std::chrono::milliseconds m_patience;
    std::string m_id;
    std::filesystem::path m_path;
    std::unique_ptr<RecordFile> m_file; // none once finished or abandoned
    std::uint64_t m_size;               // of its file
    bool m_full = false;                // the file reached kEntryBound
};

} // namespace record
