/*
 * Judges whether the record of one command agrees with what its window showed. ShownOutcomes turns
 * the shown lines, boxes and close flags into the outcomes a record may state. RecordDifferences
 * takes such a list, or nullopt for a command that reached no device, and holds the record's
 * entries and leftover files against it. It describes what disagrees in sentences, so an empty
 * result means agreement. Neither function keeps state between calls.
 */
#include "soak/RecordCheck.h"

#include <algorithm>

using json = nlohmann::ordered_json;

namespace soak {

namespace {

// kAccessError and kDriveFound are matched as prefixes, since the rest of such a line varies; the
// others must equal a whole line or box text.
const std::string kSuccessLine = "Upgrade successful.";
const std::string kFailureLine = "Upgrade failed. Please reset the device and try again.";
const std::string kAccessError = "Error: Cannot access ";
const std::string kNoWorker = "Error: Cannot start the upgrade.";
const std::string kNoAnswer = "Unable to obtain version information from the target.";
const std::string kDriveFound = "ZIRBootload found at ";
const std::string kNoDrive = "ZIRBootload not found.";
const std::string kReset = "Resetting target.";

// Whole lines are compared, so "Upgrade failed. Retrying." does not count as the final failure
// line.
bool Has(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool StartsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// An index past the end gives the bare word nothing, without quotes, so a list that ran out
// differs from one holding an empty string.
std::string Quoted(const std::vector<std::string>& items, std::size_t at)
{
    return at < items.size() ? "\"" + items[at] + "\"" : "nothing";
}

// Where two lists first part, if they do.
void Compare(std::vector<std::string>& differences, const std::string& what, const std::vector<std::string>& recorded,
             const std::string& source, const std::vector<std::string>& seen)
{
    // The four-iterator mismatch stops at the end of the shorter list, so lists of unequal length
    // are fine. Recorded {A, B} against seen {A} part at index 1, reported as "at 2" with "B"
    // against nothing.
    const auto parted = std::mismatch(recorded.begin(), recorded.end(), seen.begin(), seen.end());
    if (parted.first == recorded.end() && parted.second == seen.end())
        return;
    const auto at = static_cast<std::size_t>(parted.first - recorded.begin());
    differences.push_back("the record's " + what + " (" + std::to_string(recorded.size()) + ") are not those " +
                          source + " (" + std::to_string(seen.size()) + "): at " + std::to_string(at + 1) +
                          " the record has " + Quoted(recorded, at) + ", " + source + " " + Quoted(seen, at));
}

// A value that is no string is dumped as JSON instead of throwing; an absent outcome, defaulted to
// null by the callers, reads "null".
std::string Text(const json& value)
{
    return value.is_string() ? value.get<std::string>() : value.dump();
}

std::string Outcomes(const std::vector<json>& entries)
{
    std::string outcomes;
    for (const json& entry : entries)
        outcomes += (outcomes.empty() ? "" : ", ") + Text(entry.value("outcome", json()));
    return outcomes;
}

} // namespace

std::vector<std::string> ShownOutcomes(const ShownCommand& shown)
{
    // The worker decides by its last line, even when a close came right
    // after it: a line after the close would not have been shown.
    if (Has(shown.lines, kSuccessLine))
        return {"succeeded"};
    if (Has(shown.lines, kFailureLine))
        return {"failed"};
    // Must come before the plain close below, which would otherwise accept "closed" alone.
    if (shown.closedUnderWay && shown.startedBeforeClose)
        return {"closed", "succeeded"};
    if (shown.closedUnderWay)
        return {"closed"};
    const bool cannotStart = std::any_of(shown.lines.begin(), shown.lines.end(), [](const std::string& line) {
        return StartsWith(line, kAccessError) || line == kNoWorker;
    });
    if (cannotStart || Has(shown.boxes, kNoAnswer))
        return {"failed"};
    if (shown.refusedAtComparison)
        return {"refused"};
    // A device that was reset owes its drive; without a reset none was there.
    for (auto line = shown.lines.rbegin(); line != shown.lines.rend(); ++line) {
        if (StartsWith(*line, kDriveFound))
            break;
        if (*line == kNoDrive)
            return {Has(shown.lines, kReset) ? "failed" : "no-device"};
    }
    return {};
}

std::vector<std::string> RecordDifferences(const ShownCommand& shown,
                                           const std::optional<std::vector<std::string>>& outcomes,
                                           const std::vector<json>& entries, const std::vector<std::string>& entryFiles)
{
    std::vector<std::string> differences;
    differences.reserve(entryFiles.size());
    // Leftover files are reported before the early returns, whatever the entries hold.
    for (const std::string& file : entryFiles)
        differences.push_back(file + " is left in the record's folder");
    if (!outcomes) {
        if (!entries.empty())
            differences.push_back("the record holds " + std::to_string(entries.size()) +
                                  " entries for a command that reached no device (" + Outcomes(entries) + ")");
        return differences;
    }
    // The comparisons below need exactly one entry; front() on an empty list would be undefined.
    if (entries.size() != 1) {
        differences.push_back("the record holds " + std::to_string(entries.size()) + " entries, not 1 (" +
                              Outcomes(entries) + ")");
        return differences;
    }
    const json& entry = entries.front();
    const std::string outcome = Text(entry.value("outcome", json()));
    // Matching one allowed outcome is enough: for {"closed", "succeeded"} either passes, and
    // "failed" is reported against "closed" or "succeeded".
    if (std::find(outcomes->begin(), outcomes->end(), outcome) == outcomes->end()) {
        std::string allowed;
        for (const std::string& word : *outcomes)
            allowed += (allowed.empty() ? "\"" : " or \"") + word + "\"";
        differences.push_back("the record's outcome is \"" + outcome + "\", the run's " + allowed);
    }
    if (entry.value("incomplete", false))
        differences.emplace_back("the entry says it is incomplete");
    std::vector<std::string> lines;
    std::vector<std::string> left;
    std::vector<std::string> boxes;
    const json log = entry.value("log", json::array());
    // A log that is not an array counts as empty, so shown lines then surface as differences.
    for (const json& item : log.is_array() ? log : json::array()) {
        if (item.contains("line")) {
            lines.push_back(Text(item["line"]));
            // A line without "until" was still standing at the end. Items a with "until" and b
            // without give lines {a, b} and left {b}.
            if (!item.contains("until"))
                left.push_back(lines.back());
        } else if (item.contains("box")) {
            boxes.push_back(Text(item["box"]));
        }
    }
    Compare(differences, "lines", lines, "the window showed", shown.lines);
    Compare(differences, "lines not taken off", left, "the log kept", shown.left);
    Compare(differences, "boxes", boxes, "shown", shown.boxes);
    return differences;
}

} // namespace soak
