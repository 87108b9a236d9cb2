#include "record/UpgradeRecord.h"

#include "host/TextConversion.h"
#include "host/SystemError.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>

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
    return what + " " + Utf8FromPath(path) + ": " + FileErrorText(error);
}

// Unique among the entries of all programs of this computer: the time, the
// process and a count within it.
std::string NewId()
{
    static std::atomic<unsigned> count{0};
    std::string stamp = UtcTime(std::chrono::system_clock::now());
    std::erase_if(stamp, [](char c) { return c == '-' || c == ':'; });
    return stamp + "-" + std::to_string(ProcessId()) + "-" + std::to_string(++count);
}

// An entry's id; a file edited by hand may hold one of another type.
std::string IdOf(const json& entry)
{
    const auto it = entry.find("id");
    return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool HoldsId(const std::vector<json>& entries, const std::string& id)
{
    return std::any_of(entries.begin(), entries.end(), [&](const json& e) {
        const auto it = e.find("id");
        return it != e.end() && it->is_string() && it->get_ref<const std::string&>() == id;
    });
}

// Everything below takes the folder's lock first, so that programs append,
// rotate and read the record one after another.
class LockedRecord {
public:
    LockedRecord(const fs::path& folder, std::string& error) : m_folder(folder), m_lock(Lock(folder, error)) {}

    bool Held() const { return m_lock != nullptr; }

    std::optional<std::vector<json>> Entries(std::string& error)
    {
        std::vector<json> entries;
        for (const char* name : {kOlderRecordFile, kRecordFile}) {
            std::error_code ec;
            if (!fs::exists(m_folder / name, ec))
                continue;
            const auto text = Read(m_folder / name, error);
            if (!text)
                return std::nullopt;
            for (json& e : ParseEntries(*text))
                entries.push_back(std::move(e));
        }
        return entries;
    }

    bool Append(const json& entry, std::uint64_t rotateAt, std::string& error)
    {
        const std::string line = Line(entry);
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
        const std::unique_ptr<RecordFile> file = RecordFile::Open(path, RecordFile::Lock::Wait, code);
        if (!file || !file->Append(line, code)) {
            error = Said("cannot append to", path, code);
            return false;
        }
        return true;
    }

private:
    static std::unique_ptr<RecordFile> Lock(const fs::path& folder, std::string& error)
    {
        int code = 0;
        std::unique_ptr<RecordFile> lock = RecordFile::Open(folder / kLockFile, RecordFile::Lock::Wait, code);
        if (!lock)
            error = Said("cannot lock", folder / kLockFile, code);
        return lock;
    }

    static std::optional<std::string> Read(const fs::path& path, std::string& error)
    {
        int code = 0;
        const std::unique_ptr<RecordFile> file = RecordFile::Open(path, RecordFile::Lock::Wait, code);
        std::optional<std::string> text = file ? file->ReadAll(code) : std::nullopt;
        if (!text)
            error = Said("cannot read", path, code);
        return text;
    }

    fs::path m_folder;
    std::unique_ptr<RecordFile> m_lock;
};

// Appends a finished entry, unless an entry of its id is there already: its
// program was stopped after the append and before it removed its file.
bool AppendOnce(const fs::path& folder, std::uint64_t rotateAt, const json& entry, std::string& error)
{
    LockedRecord record(folder, error);
    if (!record.Held())
        return false;
    const auto entries = record.Entries(error);
    if (!entries)
        return false;
    if (HoldsId(*entries, IdOf(entry)))
        return true;
    return record.Append(entry, rotateAt, error);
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
    const std::vector<json> lines = ParseEntries(text);
    if (lines.empty() || !lines.front().contains("id"))
        return std::nullopt;
    json entry = lines.front();
    json log = json::array();
    json outcome = kInterrupted;
    for (auto line = lines.begin() + 1; line != lines.end(); ++line) {
        if (line->contains("line") || line->contains("box")) {
            log.push_back(*line);
        } else if (line->contains("removed")) {
            const auto shown = std::find_if(log.rbegin(), log.rend(), [](const json& item) {
                return item.contains("line") && !item.contains("until");
            });
            if (shown != log.rend())
                (*shown)["until"] = line->value("at", json());
        } else if (const auto set = line->find("set"); set != line->end() && set->is_object()) {
            // The entry's own keys stay its own.
            for (const auto& [key, value] : set->items())
                if (key != "id" && key != "log" && key != "outcome")
                    entry[key] = value;
        } else if (line->contains("outcome")) {
            outcome = (*line)["outcome"];
        }
    }
    entry["log"] = std::move(log);
    entry["outcome"] = std::move(outcome);
    return entry;
}

UpgradeRecord::UpgradeRecord(fs::path folder, std::uint64_t rotateAt)
    : m_folder(std::move(folder)), m_rotateAt(rotateAt)
{
}

UpgradeRecord::~UpgradeRecord() = default;

std::unique_ptr<RecordedUpgrade> UpgradeRecord::Begin(const json& entry, std::string& error)
{
    try {
        std::error_code ec;
        fs::create_directories(m_folder, ec);
        if (ec) {
            error = "cannot create " + Utf8FromPath(m_folder) + ": " + ec.message();
            return nullptr;
        }
        // Under the record's lock, so that CloseInterrupted never sees the
        // file before it holds its first line and is locked by its writer.
        LockedRecord record(m_folder, error);
        if (!record.Held())
            return nullptr;
        const std::string id = NewId();
        const fs::path path = m_folder / (kEntryFilePrefix + id + ".jsonl");
        int code = 0;
        std::unique_ptr<RecordFile> file = RecordFile::Open(path, RecordFile::Lock::Wait, code);
        json begun = {{"id", id}};
        begun.update(entry);
        if (!file || !file->Append(Line(begun), code)) {
            error = Said("cannot write", path, code);
            file.reset();
            RemoveRecordFile(path, code);
            return nullptr;
        }
        return std::unique_ptr<RecordedUpgrade>(new RecordedUpgrade(m_folder, m_rotateAt, id, path, std::move(file)));
    } catch (const std::exception& e) {
        error = e.what();
        return nullptr;
    }
}

int UpgradeRecord::CloseInterrupted(std::string& error)
{
    const std::vector<fs::path> files = RecordFilesStartingWith(m_folder, kEntryFilePrefix);
    if (files.empty())
        return 0;
    // The record's lock first, then each entry file's without waiting: a
    // program finishing its entry holds its file, then waits for the
    // record's lock, so the other order would wait for each other.
    LockedRecord record(m_folder, error);
    if (!record.Held())
        return -1;
    int closed = 0;
    for (const fs::path& path : files) {
        int code = 0;
        // Held: its program is still writing it.
        const std::unique_ptr<RecordFile> file = RecordFile::Open(path, RecordFile::Lock::Try, code);
        if (!file) {
            if (code != 0) {
                error = Said("cannot open", path, code);
                return -1;
            }
            continue;
        }
        const std::optional<std::string> text = file->ReadAll(code);
        if (!text) {
            error = Said("cannot read", path, code);
            return -1;
        }
        try {
            // A file without its first line holds no entry: its program
            // stopped before it began one.
            if (const std::optional<json> entry = EntryOfEntryFile(*text)) {
                const auto entries = record.Entries(error);
                if (!entries)
                    return -1;
                if (!HoldsId(*entries, IdOf(*entry)) && !record.Append(*entry, m_rotateAt, error))
                    return -1;
                ++closed;
            }
        } catch (const std::exception& e) {
            error = e.what();
            return -1;
        }
        if (!RemoveRecordFile(path, code)) {
            error = Said("cannot remove", path, code);
            return -1;
        }
    }
    return closed;
}

std::optional<std::vector<json>> UpgradeRecord::Entries(std::string& error)
{
    std::error_code ec;
    if (!fs::exists(m_folder, ec))
        return std::vector<json>{};
    LockedRecord record(m_folder, error);
    if (!record.Held())
        return std::nullopt;
    return record.Entries(error);
}

RecordedUpgrade::RecordedUpgrade(fs::path folder, std::uint64_t rotateAt, std::string id, fs::path path,
                                 std::unique_ptr<RecordFile> file)
    : m_folder(std::move(folder)), m_rotateAt(rotateAt), m_id(std::move(id)), m_path(std::move(path)),
      m_file(std::move(file))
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
    return Append(json{{"at", Rounded(seconds)}, {"line", std::string(line)}}, error);
}

bool RecordedUpgrade::RemoveLine(double seconds, std::string& error)
{
    return Append(json{{"at", Rounded(seconds)}, {"removed", true}}, error);
}

bool RecordedUpgrade::AddBox(std::string_view text, std::string_view caption, double seconds, std::string& error)
{
    return Append(json{{"at", Rounded(seconds)}, {"box", std::string(text)}, {"caption", std::string(caption)}}, error);
}

bool RecordedUpgrade::AddFields(const json& fields, std::string& error)
{
    return Append(json{{"set", fields}}, error);
}

bool RecordedUpgrade::Append(const json& item, std::string& error)
{
    if (!m_file)
        return false;
    try {
        int code = 0;
        if (m_file->Append(Line(item), code))
            return true;
        error = Said("cannot write", m_path, code);
    } catch (const std::exception& e) {
        error = e.what();
    }
    return false;
}

bool RecordedUpgrade::Finish(std::string_view outcome, std::string& error)
{
    if (!m_file)
        return false;
    try {
        int code = 0;
        // The outcome first: a program stopped before the entry reaches the
        // record leaves it whole for the next one to move.
        if (!m_file->Append(Line(json{{"outcome", std::string(outcome)}}), code)) {
            error = Said("cannot write", m_path, code);
            return false;
        }
        const std::optional<std::string> text = m_file->ReadAll(code);
        const std::optional<json> entry = text ? EntryOfEntryFile(*text) : std::nullopt;
        if (!entry) {
            error = Said("cannot read", m_path, code);
            return false;
        }
        if (!AppendOnce(m_folder, m_rotateAt, *entry, error))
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
