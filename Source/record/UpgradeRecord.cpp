#include "record/UpgradeRecord.h"

#include "host/SystemError.h"
#include "host/TextConversion.h"
#include "record/EntryFile.h"
#include "record/RecordLines.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace record {

namespace {

// The record holds any bytes a device or a file system gave: each byte that
// is no part of UTF-8 becomes U+FFFD, so that every line stays valid JSON.
std::string Line(const json& value)
{
    return value.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

std::string Said(const std::string& what, const fs::path& path, int error)
{
    if (error == 0)
        return what + " " + Utf8FromPath(path) + ": another program holds it";
    return what + " " + Utf8FromPath(path) + ": " + FileErrorText(error);
}

// 64 bits that no other program draws: process ids come back soon on
// Windows, and a bench starts many upgrades within a second.
std::string RandomHex()
{
    std::uint64_t bits = 0;
    try {
        std::random_device device;
        bits = (static_cast<std::uint64_t>(device()) << 32) ^ device();
    } catch (const std::exception&) {
        // No source of entropy: the clock's finest count stands in.
        bits = static_cast<std::uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
    }
    char text[17] = {};
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(bits));
    return text;
}

// Unique among the entries of all programs: the time, the process, a count
// within it and random bits. Older entries' ids, without the bits, stay as
// they are: nothing reads an id's parts.
std::string NewId()
{
    static std::atomic<unsigned> count{0};
    std::string stamp = UtcTime(std::chrono::system_clock::now());
    std::erase_if(stamp, [](char c) { return c == '-' || c == ':'; });
    return stamp + "-" + std::to_string(ProcessId()) + "-" + std::to_string(++count) + "-" + RandomHex();
}

// Everything below takes the folder's lock first, so that programs append,
// rotate and look at the record one after another.
class LockedRecord {
public:
    LockedRecord(const fs::path& folder, std::chrono::milliseconds patience, std::string& error)
        : m_folder(folder), m_patience(patience), m_lock(Lock(folder, patience, error))
    {
    }

    bool Held() const { return m_lock != nullptr; }

    // The record's files as they are now, opened for reading.
    std::optional<std::vector<RecordSnapshot::Part>> Parts(std::string& error)
    {
        std::vector<RecordSnapshot::Part> parts;
        for (const char* name : {kOlderRecordFile, kRecordFile}) {
            const fs::path path = m_folder / name;
            int code = 0;
            std::shared_ptr<RecordFile> file = RecordFile::Open(path, RecordFile::Opening::Reading, m_patience, code);
            if (!file && IsMissingFile(code))
                continue;
            const std::optional<std::uint64_t> size = file ? file->Size(code) : std::nullopt;
            if (!size) {
                error = Said("cannot read", path, code);
                return std::nullopt;
            }
            parts.push_back({path, std::move(file), *size});
        }
        return parts;
    }

    // Whether the record holds `line` as it stands: the entry of a program
    // stopped after it appended the entry and before it removed its file.
    std::optional<bool> Holds(const std::string& line, std::string& error)
    {
        const std::optional<std::vector<RecordSnapshot::Part>> parts = Parts(error);
        if (!parts)
            return std::nullopt;
        const std::string_view wanted = std::string_view(line).substr(0, line.size() - 1);
        bool found = false;
        for (const RecordSnapshot::Part& part : *parts) {
            int code = 0;
            const bool read = ForEachLine(
                *part.file, part.size, std::max(wanted.size(), std::size_t{1}),
                [&](std::string_view stored) { return !(found = stored == wanted); }, code);
            if (!read) {
                error = Said("cannot read", part.path, code);
                return std::nullopt;
            }
            if (found)
                return true;
        }
        return false;
    }

    bool Append(const std::string& line, std::uint64_t rotateAt, std::string& error)
    {
        const fs::path path = m_folder / kRecordFile;
        std::error_code ec;
        const std::uintmax_t size = fs::file_size(path, ec);
        if (!ec && size > 0 && size + line.size() > rotateAt) {
            int code = 0;
            if (!ReplaceRecordFile(path, m_folder / kOlderRecordFile, code)) {
                error = Said("cannot rotate", path, code);
                return false;
            }
        }
        int code = 0;
        const std::unique_ptr<RecordFile> file = RecordFile::Open(path, RecordFile::Opening::Shared, m_patience, code);
        if (!file || !file->Append(line, code)) {
            error = Said("cannot append to", path, code);
            return false;
        }
        return true;
    }

private:
    static std::unique_ptr<RecordFile> Lock(const fs::path& folder, std::chrono::milliseconds patience,
                                            std::string& error)
    {
        int code = 0;
        std::unique_ptr<RecordFile> lock =
            RecordFile::Open(folder / kLockFile, RecordFile::Opening::Shared, patience, code);
        if (!lock && code == 0) {
            char waited[32] = {};
            std::snprintf(waited, sizeof waited, "%.1f s", static_cast<double>(patience.count()) / 1000.0);
            error = "another program has held " + Utf8FromPath(folder / kLockFile) + " for over " + waited;
        } else if (!lock) {
            error = Said("cannot lock", folder / kLockFile, code);
        }
        return lock;
    }

    fs::path m_folder;
    std::chrono::milliseconds m_patience;
    std::unique_ptr<RecordFile> m_lock;
};

// The entry an entry file tells, read a line at a time.
std::optional<json> EntryOfFile(RecordFile& file, int& error)
{
    const std::optional<std::uint64_t> size = file.Size(error);
    if (!size)
        return std::nullopt;
    EntryBuilder entry(kEntryBound);
    if (!ForEachLine(
            file, *size, kLineBound,
            [&](std::string_view line) {
                entry.Add(line);
                return true;
            },
            error))
        return std::nullopt;
    error = 0;
    return entry.Entry();
}

} // namespace

std::string UtcTime(std::chrono::system_clock::time_point when)
{
    using namespace std::chrono;
    const auto day = floor<days>(when);
    const year_month_day date(day);
    const hh_mm_ss time(floor<seconds>(when - day));
    char text[32] = {};
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02ld:%02ld:%02lldZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<long>(time.hours().count()), static_cast<long>(time.minutes().count()),
                  static_cast<long long>(time.seconds().count()));
    return text;
}

std::vector<json> ParseEntries(std::string_view text)
{
    std::vector<json> entries;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        json value = json::parse(text.substr(0, end), nullptr, false);
        if (value.is_object())
            entries.push_back(std::move(value));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return entries;
}

std::optional<json> EntryOfEntryFile(std::string_view text)
{
    EntryBuilder entry(kEntryBound);
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        entry.Add(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return entry.Entry();
}

bool IsEntryLine(std::string_view line)
{
    const std::size_t start = line.find_first_not_of(" \t\r");
    return start != std::string_view::npos && line[start] == '{' && json::accept(line);
}

bool RecordSnapshot::ForEachEntryLine(const std::function<bool(std::string_view)>& entry, std::string& error) const
{
    try {
        for (const Part& part : m_parts) {
            bool more = true;
            int code = 0;
            const bool read = ForEachLine(
                *part.file, part.size, kLineBound,
                [&](std::string_view line) { return !IsEntryLine(line) || (more = entry(line)); }, code);
            if (!read) {
                error = Said("cannot read", part.path, code);
                return false;
            }
            if (!more)
                return true;
        }
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

bool RecordSnapshot::ForEachEntry(const std::function<bool(const json&)>& entry, std::string& error) const
{
    return ForEachEntryLine([&](std::string_view line) { return entry(json::parse(line)); }, error);
}

UpgradeRecord::UpgradeRecord(fs::path folder, std::uint64_t rotateAt, std::chrono::milliseconds patience)
    : m_folder(std::move(folder)), m_rotateAt(rotateAt), m_patience(patience)
{
}

UpgradeRecord::~UpgradeRecord() = default;

std::unique_ptr<RecordedUpgrade> UpgradeRecord::Begin(const json& entry, std::string& error)
{
    try {
        int code = 0;
        if (!CreateRecordFolder(m_folder, code)) {
            error = Said("cannot create", m_folder, code);
            return nullptr;
        }
        // Under the record's lock, so that CloseInterrupted never sees the
        // file before it holds its first line and is locked by its writer.
        LockedRecord record(m_folder, m_patience, error);
        if (!record.Held())
            return nullptr;
        // A file of the same name is no entry of this program's: another id.
        for (int attempt = 0; attempt < 3; ++attempt) {
            const std::string id = NewId();
            const fs::path path = m_folder / (kEntryFilePrefix + id + ".jsonl");
            std::unique_ptr<RecordFile> file =
                RecordFile::Open(path, RecordFile::Opening::NewEntry, std::chrono::milliseconds(0), code);
            if (!file && IsTakenName(code))
                continue;
            json begun = {{"id", id}};
            begun.update(entry);
            const std::string line = Line(begun);
            if (!file || !file->Append(line, code)) {
                error = Said("cannot write", path, code);
                if (file) {
                    file.reset();
                    RemoveRecordFile(path, code);
                }
                return nullptr;
            }
            return std::unique_ptr<RecordedUpgrade>(new RecordedUpgrade(*this, id, path, std::move(file), line.size()));
        }
        error = "cannot make an entry file in " + Utf8FromPath(m_folder) + ": every name drawn is taken";
        return nullptr;
    } catch (const std::exception& e) {
        error = e.what();
        return nullptr;
    }
}

int UpgradeRecord::CloseInterrupted(std::string& error)
{
    try {
        const std::vector<fs::path> files = RecordFilesStartingWith(m_folder, kEntryFilePrefix);
        if (files.empty())
            return 0;
        // The record's lock first, then each entry file's without waiting: a
        // program finishing its entry holds its file, then waits for the
        // record's lock, so the other order would wait for each other.
        LockedRecord record(m_folder, m_patience, error);
        if (!record.Held())
            return -1;
        int closed = 0;
        std::string passedOver;
        const auto passOver = [&](const std::string& what) {
            if (passedOver.empty())
                passedOver = what;
        };
        for (const fs::path& path : files) {
            int code = 0;
            const std::unique_ptr<RecordFile> file =
                RecordFile::Open(path, RecordFile::Opening::Entry, std::chrono::milliseconds(0), code);
            // Held: its program is still writing it. Missing: another
            // program closed it since the folder was listed.
            if (!file) {
                if (code != 0 && !IsMissingFile(code))
                    passOver(Said("cannot open", path, code));
                continue;
            }
            const std::optional<json> entry = EntryOfFile(*file, code);
            if (code != 0) {
                passOver(Said("cannot read", path, code));
                continue;
            }
            // A file without its first line holds no entry: its program
            // stopped before it began one.
            if (entry) {
                const std::string line = Line(*entry);
                const std::optional<bool> held = record.Holds(line, error);
                if (!held || (!*held && !record.Append(line, m_rotateAt, error)))
                    return -1;
                ++closed;
            }
            if (!RemoveRecordFile(path, code))
                passOver(Said("cannot remove", path, code));
        }
        error = passedOver;
        return closed;
    } catch (const std::exception& e) {
        error = e.what();
        return -1;
    }
}

std::optional<RecordSnapshot> UpgradeRecord::Snapshot(std::string& error)
{
    try {
        std::error_code ec;
        if (!fs::exists(m_folder, ec))
            return RecordSnapshot{};
        LockedRecord record(m_folder, m_patience, error);
        if (!record.Held())
            return std::nullopt;
        std::optional<std::vector<RecordSnapshot::Part>> parts = record.Parts(error);
        if (!parts)
            return std::nullopt;
        RecordSnapshot snapshot;
        snapshot.m_parts = std::move(*parts);
        return snapshot;
    } catch (const std::exception& e) {
        error = e.what();
        return std::nullopt;
    }
}

std::optional<std::vector<json>> UpgradeRecord::Entries(std::string& error)
{
    const std::optional<RecordSnapshot> snapshot = Snapshot(error);
    if (!snapshot)
        return std::nullopt;
    std::vector<json> entries;
    const bool read = snapshot->ForEachEntry(
        [&](const json& entry) {
            entries.push_back(entry);
            return true;
        },
        error);
    if (!read)
        return std::nullopt;
    return entries;
}

RecordedUpgrade::RecordedUpgrade(const UpgradeRecord& record, std::string id, fs::path path,
                                 std::unique_ptr<RecordFile> file, std::uint64_t size)
    : m_folder(record.m_folder), m_rotateAt(record.m_rotateAt), m_patience(record.m_patience), m_id(std::move(id)),
      m_path(std::move(path)), m_file(std::move(file)), m_size(size)
{
}

RecordedUpgrade::~RecordedUpgrade() = default;

namespace {

// Milliseconds are enough to follow the steps.
double Rounded(double seconds)
{
    return static_cast<double>(std::llround(seconds * 1000.0)) / 1000.0;
}

} // namespace

bool RecordedUpgrade::AddLine(std::string_view line, double seconds, std::string& error)
{
    return AppendItem(json{{"at", Rounded(seconds)}, {"line", std::string(line)}}, error);
}

bool RecordedUpgrade::RemoveLine(double seconds, std::string& error)
{
    return AppendItem(json{{"at", Rounded(seconds)}, {"removed", true}}, error);
}

bool RecordedUpgrade::AddBox(std::string_view text, std::string_view caption, double seconds, std::string& error)
{
    return AppendItem(json{{"at", Rounded(seconds)}, {"box", std::string(text)}, {"caption", std::string(caption)}},
                      error);
}

bool RecordedUpgrade::AddFields(const json& fields, std::string& error)
{
    return AppendItem(json{{"set", fields}}, error);
}

bool RecordedUpgrade::AppendItem(const json& item, std::string& error)
{
    if (!m_file)
        return false;
    try {
        const std::string line = Line(item);
        if (m_size + line.size() <= kEntryBound)
            return Append(line, error);
        // The entry stays in the record with what it holds, and says that
        // its story goes on beyond it.
        if (m_full)
            return true;
        m_full = true;
        return Append(Line(json{{"set", {{"incomplete", true}}}}), error);
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

bool RecordedUpgrade::Append(const std::string& line, std::string& error)
{
    int code = 0;
    if (!m_file->Append(line, code)) {
        error = Said("cannot write", m_path, code);
        return false;
    }
    m_size += line.size();
    return true;
}

bool RecordedUpgrade::Finish(std::string_view outcome, std::string& error)
{
    if (!m_file)
        return false;
    try {
        // The outcome first: a program stopped before the entry reaches the
        // record leaves it whole for the next one to move.
        if (!Append(Line(json{{"outcome", std::string(outcome)}}), error))
            return false;
        int code = 0;
        const std::optional<json> entry = EntryOfFile(*m_file, code);
        if (!entry) {
            error = Said("cannot read", m_path, code);
            return false;
        }
        // No look for the entry in the record: its file has been this
        // program's alone, so that no other program can have moved it there.
        LockedRecord record(m_folder, m_patience, error);
        if (!record.Held() || !record.Append(Line(*entry), m_rotateAt, error))
            return false;
        // Removed while still held, so that no other program takes the file
        // for an interrupted entry between the two.
        if (!RemoveRecordFile(m_path, code)) {
            error = Said("cannot remove", m_path, code);
            return false;
        }
        m_file.reset();
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

void RecordedUpgrade::Abandon()
{
    m_file.reset();
}

} // namespace record
