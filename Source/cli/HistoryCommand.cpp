#include "cli/HistoryCommand.h"

#include "cli/ExitStatus.h"
#include "cli/TextTable.h"
#include "host/TextConversion.h"
#include "record/UpgradeRecord.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <ostream>
#include <string_view>

using json = nlohmann::ordered_json;

namespace {

// The record is a text file its user may open and edit: any field may be
// missing or of another type, and is then shown as unknown.

// A string field of `o`, or `fallback`.
std::string Field(const json& o, const char* key, const std::string& fallback = "?")
{
    if (!o.is_object())
        return fallback;
    const auto v = o.find(key);
    // An empty string counts as missing too, so a stored "" shows as the fallback and not as a
    // blank.
    return v != o.end() && v->is_string() && !v->get_ref<const std::string&>().empty() ? v->get<std::string>()
                                                                                       : fallback;
}

// A string field of an object within `entry`, or `fallback`.
std::string Text(const json& entry, const char* object, const char* key, const std::string& fallback = "?")
{
    const auto o = entry.find(object);
    return o == entry.end() ? fallback : Field(*o, key, fallback);
}

// An entry without a usable outcome reads as interrupted.
std::string Outcome(const json& entry)
{
    return Field(entry, "outcome", record::kInterrupted);
}

// The pointer leads into `o` and is good only while `o` lives unchanged. Null means the key is
// absent or `o` is no object; a member stored as JSON null still gives a pointer, so callers check
// the type themselves.
const json* Member(const json& o, const char* key)
{
    if (!o.is_object())
        return nullptr;
    const auto v = o.find(key);
    return v == o.end() ? nullptr : &*v;
}

// The port's name wins over the drive's. The empty fallback for the port is what lets the drive's
// name be tried; "-" is shown when neither has one.
std::string DeviceName(const json& entry)
{
    const std::string port = Text(entry, "port", "name", "");
    return port.empty() ? Text(entry, "drive", "name", "-") : port;
}

// What the device holds after the entry: the image once it succeeded, its
// firmware as before when nothing was changed, unknown otherwise.
std::string VersionChange(const json& entry)
{
    const std::string outcome = Outcome(entry);
    // With "1.2" before and an image of "1.3", success gives "1.2 -> 1.3", a refusal "1.2 -> 1.2",
    // and a failed or interrupted upgrade "1.2 -> ?". A missing version before shows as "?" on the
    // left.
    const std::string before = Text(entry, "before", "version");
    if (outcome == "no-device")
        return "-";
    if (outcome == "succeeded")
        return before + " -> " + Text(entry, "image", "version");
    if (outcome == "refused")
        return before + " -> " + before;
    return before + " -> ?";
}

// Whether `text` is one of the names or places the entry's device had.
bool OfDevice(const json& entry, const std::string& text)
{
    // The match is a case-sensitive substring search, so "COM1" also finds "COM12". The fallback
    // is empty and skipped, so that a search for "?" cannot match fields that are merely missing.
    for (const auto& [object, key] : std::array<std::pair<const char*, const char*>, 5>{{{"port", "name"},
                                                                                         {"port", "path"},
                                                                                         {"port", "usbLocation"},
                                                                                         {"drive", "name"},
                                                                                         {"drive", "usbLocation"}}})
        if (const std::string name = Text(entry, object, key, "");
            !name.empty() && name.find(text) != std::string::npos)
            return true;
    return false;
}

std::string Line(const json& value)
{
    // An indent of -1 keeps the entry on one line, which the one-entry-a-line output relies on.
    // The replace handler writes U+FFFD for bytes that are not UTF-8, where the default handler
    // would throw.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// A null pointer or a value that is no number gives "+? s"; 1.5 gives "+1.500 s".
std::string Seconds(const json* at)
{
    char text[32] = "?";
    if (at && at->is_number())
        std::snprintf(text, sizeof text, "%.3f", at->get<double>());
    return std::string("+") + text + " s";
}

std::string Bytes(const json& entry)
{
    const json* image = Member(entry, "image");
    const json* size = image ? Member(*image, "size") : nullptr;
    // A negative or fractional size is not an unsigned number and shows as "?".
    return size && size->is_number_unsigned() ? std::to_string(size->get<std::uint64_t>()) : std::string("?");
}

} // namespace

std::string LocalStartTime(const json& entry)
{
    std::string start = Field(entry, "start", "");
    // An entry without an offset is shown in UTC.
    const std::string offset = Field(entry, "utcOffset", "+00:00");
    int y = 0;
    unsigned mo = 0, d = 0, h = 0, mi = 0, s = 0, oh = 0, om = 0;
    char sign = '+';
    // The counts 6 and 3 demand that every field was converted. The sign is read as any character,
    // so it has to be checked separately.
    if (std::sscanf(start.c_str(), "%4d-%2u-%2uT%2u:%2u:%2uZ", &y, &mo, &d, &h, &mi, &s) != 6 ||
        std::sscanf(offset.c_str(), "%c%2u:%2u", &sign, &oh, &om) != 3 || (sign != '+' && sign != '-'))
        return start.empty() ? "?" : start;
    using namespace std::chrono;
    // A date such as 2026-02-30 passes the scan but is no calendar day, so it is turned away
    // before any arithmetic and shown as stored.
    const year_month_day date{year{y}, month{mo}, day{d}};
    if (!date.ok())
        return start;
    // The sign covers hours and minutes together: "-03:30" is -210 minutes, not -3 hours plus 30
    // minutes.
    const minutes shift = (sign == '-' ? -1 : 1) * (hours{oh} + minutes{om});
    const auto local = sys_days(date) + hours{h} + minutes{mi} + seconds{s} + shift;
    // The shift may cross midnight, so the day is taken from the shifted time:
    // 2026-12-31T23:30:00Z at +01:00 becomes 2027-01-01 00:30:00. Flooring, unlike truncation,
    // also keeps the time of day from going negative before 1970.
    const auto localDay = floor<days>(local);
    const year_month_day localDate(localDay);
    const hh_mm_ss time(local - localDay);
    char text[64] = {};
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02ld:%02ld:%02lld %s", static_cast<int>(localDate.year()),
                  static_cast<unsigned>(localDate.month()), static_cast<unsigned>(localDate.day()),
                  static_cast<long>(time.hours().count()), static_cast<long>(time.minutes().count()),
                  static_cast<long long>(time.seconds().count()), offset.c_str());
    return text;
}

std::vector<std::string> HistoryHeader()
{
    return {"#", "LOCAL TIME", "DEVICE", "VERSION", "IMAGE", "OUTCOME"};
}

std::vector<std::string> HistoryRow(const json& entry, std::size_t number)
{
    return {std::to_string(number),
            LocalStartTime(entry),
            DeviceName(entry),
            VersionChange(entry),
            Text(entry, "image", "file", "-"),
            Outcome(entry)};
}

std::vector<std::string> HistoryTable(const std::vector<json>& entries, const std::vector<std::size_t>& numbers)
{
    std::vector<std::vector<std::string>> rows{HistoryHeader()};
    for (std::size_t i = 0; i < entries.size(); ++i)
        rows.push_back(HistoryRow(entries[i], numbers[i]));
    return TextTable(rows, true);
}

std::string HistoryEntryText(const json& entry, std::size_t number)
{
    std::string text = "Upgrade " + std::to_string(number) + ", " + LocalStartTime(entry) + ": " +
                       Field(entry, "program") + " " + Field(entry, "version") + " on " + Field(entry, "computer") +
                       "\n";
    // Each of these sections appears only if the entry has that key, so a device reached by its
    // drive alone gets no Port line. Once a section appears, its missing fields show as "?" or
    // "unknown".
    if (entry.contains("port"))
        text += "Port: " + Text(entry, "port", "name") + " (" + Text(entry, "port", "path") + ", USB location " +
                Text(entry, "port", "usbLocation", "unknown") + ")\n";
    if (entry.contains("drive"))
        text += "Drive: " + Text(entry, "drive", "name") + " (USB location " +
                Text(entry, "drive", "usbLocation", "unknown") + ")\n";
    if (entry.contains("before"))
        text += "Device before: " + Text(entry, "before", "version") + ", CRC " + Text(entry, "before", "crc") + ", " +
                Text(entry, "before", "timestamp") + " (" + Text(entry, "before", "family") + ")\n";
    if (entry.contains("image")) {
        // The full path is preferred, then the file name, then "?".
        text += "Image: " + Text(entry, "image", "path", Text(entry, "image", "file")) + " (" + Bytes(entry) +
                " bytes): " + Text(entry, "image", "version") + ", CRC " + Text(entry, "image", "crc") + ", " +
                Text(entry, "image", "timestamp") + " (" + Text(entry, "image", "family") + ")\n" +
                "Image SHA-256: " + Text(entry, "image", "sha256") + "\n";
    }
    // The note needs a boolean true; a missing or mistyped flag adds nothing.
    const json* incomplete = Member(entry, "incomplete");
    text += "Outcome: " + Outcome(entry) +
            (incomplete && incomplete->is_boolean() && incomplete->get<bool>() ? " (the record lost some lines)" : "") +
            "\nLog:\n";
    const json* log = Member(entry, "log");
    if (log && log->is_array())
        for (const json& item : *log) {
            if (!item.is_object())
                continue;
            // The mere presence of "box" makes the item a message box, shown with its caption in
            // brackets; any other item is a plain log line.
            std::string shown = Member(item, "box")
                                    ? "[" + Field(item, "caption", "JtKzUpgrader") + "] " + Field(item, "box", "")
                                    : Field(item, "line", "");
            // A box that was later taken off reads, for example, "+3.200 s  [JtKzUpgrader] Done
            // (taken off at +5.000 s)".
            if (const json* until = Member(item, "until"))
                shown += "  (taken off at " + Seconds(until) + ")";
            text += "  " + Seconds(Member(item, "at")) + "  " + shown + "\n";
        }
    return text;
}

namespace {

// The record may be of any size: each pass reads it anew through the
// snapshot, keeping one entry at a time, rather than hold it.
class HistoryPasses {
public:
    explicit HistoryPasses(const record::RecordSnapshot& snapshot) : m_snapshot(snapshot) {}

    // Calls `visit` with each entry's line and its number in the record.
    bool EachLine(const std::function<bool(std::string_view, std::size_t)>& visit)
    {
        std::size_t number = 0;
        return m_snapshot.ForEachEntryLine([&](std::string_view line) { return visit(line, ++number); }, m_error);
    }

    // The same with each entry.
    bool Each(const std::function<bool(const json&, std::size_t)>& visit)
    {
        return EachLine([&](std::string_view line, std::size_t number) { return visit(json::parse(line), number); });
    }

    const std::string& Error() const { return m_error; }

private:
    const record::RecordSnapshot& m_snapshot;
    std::string m_error;
};

// Up to this many rows are held to print the table in one more pass; more
// take two, the first for the columns' widths.
constexpr std::size_t kRowsHeld = 100000;

int CannotRead(std::ostream& err, const std::string& error)
{
    err << "jtkz-upgrader-cli: cannot read the record of upgrades: " << error << "\n";
    return kExitFailed;
}

int ShowEntry(HistoryPasses& passes, std::size_t n, bool asJson, std::ostream& out, std::ostream& err)
{
    std::optional<json> shown;
    std::size_t count = 0;
    if (!passes.Each([&](const json& entry, std::size_t number) {
            count = number;
            if (number == n)
                shown = entry;
            return !shown;
        }))
        return CannotRead(err, passes.Error());
    if (n == 0 || !shown) {
        err << "jtkz-upgrader-cli: no upgrade " << n
            << " in the record: " << (count == 0 ? "it holds none yet" : "it holds 1 to " + std::to_string(count))
            << "\n";
        return kExitRefused;
    }
    out << (asJson ? Line(*shown) + "\n" : HistoryEntryText(*shown, n));
    return kExitUpgraded;
}

int ListEntries(record::UpgradeRecord& record, const HistoryRequest& request, std::ostream& out, std::ostream& err)
{
    std::string error;
    const std::optional<record::RecordSnapshot> snapshot = record.Snapshot(error);
    if (!snapshot)
        return CannotRead(err, error);
    HistoryPasses passes(*snapshot);
    if (request.show)
        return ShowEntry(passes, *request.show, request.json, out, err);

    // Without a device asked for, only the entries shown are parsed.
    const auto chosen = [&](std::string_view line, std::optional<json>& entry) {
        if (!request.device)
            return true;
        entry = json::parse(line);
        return OfDevice(*entry, *request.device);
    };
    std::size_t count = 0;
    std::size_t matching = 0;
    if (!passes.EachLine([&](std::string_view line, std::size_t number) {
            std::optional<json> entry;
            count = number;
            matching += chosen(line, entry) ? 1 : 0;
            return true;
        }))
        return CannotRead(err, passes.Error());
    const std::size_t skipped = request.last && *request.last < matching ? matching - *request.last : 0;
    // Each entry shown, once the first `skipped` matching ones are passed.
    const auto eachShown = [&](const std::function<void(const json&, std::size_t)>& show) {
        std::size_t seen = 0;
        return passes.EachLine([&](std::string_view line, std::size_t number) {
            std::optional<json> entry;
            if (chosen(line, entry) && ++seen > skipped)
                show(entry ? *entry : json::parse(line), number);
            return true;
        });
    };
    if (request.json) {
        if (!eachShown([&](const json& entry, std::size_t) { out << Line(entry) << "\n"; }))
            return CannotRead(err, passes.Error());
        return kExitUpgraded;
    }
    if (matching == skipped) {
        out << (count == 0 ? "No upgrade is recorded yet in " + Utf8FromPath(record.Folder()) + ".\n"
                           : std::string("No recorded upgrade matches.\n"));
        return kExitUpgraded;
    }
    if (matching - skipped <= kRowsHeld) {
        std::vector<std::vector<std::string>> rows{HistoryHeader()};
        if (!eachShown([&](const json& entry, std::size_t number) { rows.push_back(HistoryRow(entry, number)); }))
            return CannotRead(err, passes.Error());
        for (const std::string& line : TextTable(rows, true))
            out << line << "\n";
        return kExitUpgraded;
    }
    std::vector<std::size_t> widths;
    WidenColumns(widths, HistoryHeader());
    if (!eachShown([&](const json& entry, std::size_t number) { WidenColumns(widths, HistoryRow(entry, number)); }))
        return CannotRead(err, passes.Error());
    out << TextTableLine(HistoryHeader(), widths, true) << "\n";
    if (!eachShown([&](const json& entry, std::size_t number) {
            out << TextTableLine(HistoryRow(entry, number), widths, true) << "\n";
        }))
        return CannotRead(err, passes.Error());
    return kExitUpgraded;
}

} // namespace

int RunHistory(record::UpgradeRecord& record, const HistoryRequest& request, std::ostream& out, std::ostream& err)
{
    // A record edited by hand or grown without bound ends in a status, never
    // in an abort.
    try {
        return ListEntries(record, request, out, err);
    } catch (const std::exception& e) {
        return CannotRead(err, e.what());
    }
}
