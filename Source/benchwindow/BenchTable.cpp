/*
 * Holds what the bench window shows and turns the bench's events into row contents and text. While
 * idle, List merges each new survey into the rows, and SetImage and SetChecked settle the checks.
 * A run goes from BeginRun through Found, which must come before a device's lines, states and
 * outcome, to EndRun. Found links the bench's index to a row position; without a link, lines go to
 * the bench's own and states and outcomes are ignored. Positions hold during a run because Found
 * only appends, so List must not be called then.
 */
#include "benchwindow/BenchTable.h"

#include <algorithm>
#include <map>
#include <utility>

namespace {

std::string Named(const ListedDevice& d)
{
    return d.location.empty() ? d.device.name : d.device.name + " at " + d.location;
}

// What the row asks of the user after `line`: a power cycle's steps name
// the device, as several may wait for power at once.
std::string RequestAfter(const BenchRow& row, const std::string& line)
{
    const std::string device = Named(row.listed);
    if (line.starts_with("Please remove power from the device"))
        return "Remove power from " + device + ".";
    if (line.starts_with("Thank you... Please wait"))
        return "Power is off at " + device + ": please wait " + line.substr(line.find('('));
    if (line == "Please connect power to the device again.")
        return "Connect power to " + device + " again.";
    // Other lines printed during the wait leave the request standing; in any other state a line
    // clears it.
    if (row.state == BenchState::WaitingForPower)
        return row.request;
    return {};
}

// A device keeps its row while it moves between its port and its drive, as
// long as the host tells where it hangs; otherwise its port or drive is it.
bool SameDevice(const ListedDevice& a, const ListedDevice& b)
{
    // With both places known the paths are not compared: a port and a drive at one place share a
    // row, and another device plugged in there takes that row over.
    if (!a.location.empty() && !b.location.empty())
        return a.location == b.location;
    return a.device.path == b.device.path;
}

} // namespace

std::string FamilyText(std::optional<bool> kz1)
{
    if (!kz1)
        return "unknown";
    return *kz1 ? "KZ1" : "KZ or JT";
}

std::string BenchTable::ImageText() const
{
    if (!m_image)
        return "No image chosen.";
    const VersionInfo& info = m_image->info;
    return m_image->fileName + ": version " + info.version + ", CRC " + info.crc + ", " + info.timestamp + ", for " +
           FamilyText(m_image->kz1) + " devices";
}

std::string BenchTable::ImageChosenText() const
{
    const std::size_t checked = CheckedCount();
    return ImageText() + ". " + std::to_string(checked) + (checked == 1 ? " device" : " devices") + " checked.";
}

std::string FamilyReason(std::optional<bool> kz1, const BenchImage& image)
{
    // An unknown family gives no reason against the image, so a device that did not answer can
    // still be checked.
    if (!kz1 || *kz1 == image.kz1)
        return {};
    return *kz1 ? "KZ1 takes its own firmware" : "Only KZ1 takes KZ1 firmware";
}

int ProgressAfter(int progress, const std::string& line)
{
    // The bar does not move back: at 60, a line worth 40 leaves 60 and one worth 80 gives 80. A
    // line with no share changes nothing.
    const std::optional<int> share = BenchStepOfLog(line).progress;
    return share ? std::max(progress, *share) : progress;
}

bool BenchTable::List(const std::vector<ListedDevice>& devices)
{
    ++m_listings;
    // A matched row is emptied in this copy, so two devices cannot claim the same one. What is
    // left at the end belonged to devices that have gone.
    std::vector<std::optional<BenchRow>> old(m_rows.begin(), m_rows.end());
    std::vector<BenchRow> rows;
    // The count alone misses one device swapped for another; that is caught below, where the
    // newcomer finds no row.
    bool changed = devices.size() != old.size();
    for (const ListedDevice& d : devices) {
        BenchRow row;
        const auto kept = std::find_if(old.begin(), old.end(),
                                       [&](const std::optional<BenchRow>& r) { return r && SameDevice(r->listed, d); });
        if (kept != old.end()) {
            row = std::move(**kept);
            kept->reset();
            changed = changed || row.listed.device.name != d.device.name || row.listed.device.path != d.device.path ||
                      row.listed.location != d.location || row.listed.device.info != d.device.info ||
                      row.listed.device.kz1 != d.device.kz1;
            // Asked before the new family is taken in. A row that fits the image only now is
            // checked as a new one would be, while a row the user cleared was checkable already
            // and stays cleared.
            const bool wasCheckable = Checkable(row);
            row.listed = d;
            Recheck(row);
            if (!wasCheckable && Checkable(row))
                row.checked = true;
        } else {
            changed = true;
            row.listed = d;
            // Recheck takes the check away again where the family does not fit.
            row.checked = m_image.has_value();
            Recheck(row);
        }
        rows.push_back(std::move(row));
    }
    m_rows = std::move(rows);
    return changed;
}

// Brings the reason in line with the image and the family. It can remove a check but not set one,
// so callers that want a row checked set it first.
void BenchTable::Recheck(BenchRow& row) const
{
    row.reason = m_image ? FamilyReason(row.listed.device.kz1, *m_image) : std::string();
    if (!Checkable(row))
        row.checked = false;
}

void BenchTable::SetImage(const BenchImage& image)
{
    m_image = image;
    // Each row starts out checked again, so what the user had cleared under the earlier image is
    // not kept.
    for (BenchRow& row : m_rows) {
        row.checked = true;
        Recheck(row);
    }
}

bool BenchTable::SetChecked(std::size_t row, bool checked)
{
    // Clearing a check asks for no fitting image, only for an idle table and a row that exists.
    if (m_running || row >= m_rows.size() || (checked && !Checkable(m_rows[row])))
        return false;
    m_rows[row].checked = checked;
    return true;
}

std::size_t BenchTable::CheckedCount() const
{
    return static_cast<std::size_t>(
        std::count_if(m_rows.begin(), m_rows.end(), [](const BenchRow& r) { return r.checked; }));
}

void BenchTable::BeginRun()
{
    m_running = true;
    // The links belong to one run, whose Found calls build them anew. Checks and reasons stay, as
    // they say what this run is for.
    m_rowOfIndex.clear();
    m_benchLines.clear();
    m_summary.clear();
    for (BenchRow& row : m_rows) {
        row.state.reset();
        row.progress = 0;
        row.request.clear();
        row.lines.clear();
        row.outcome.reset();
    }
}

void BenchTable::Found(const BenchDevice& device)
{
    const ListedDevice listed{device.device, device.location};
    const auto row =
        std::find_if(m_rows.begin(), m_rows.end(), [&](const BenchRow& r) { return SameDevice(r.listed, listed); });
    // Worked out before a row may be appended, which would make the iterator invalid.
    std::size_t at = static_cast<std::size_t>(row - m_rows.begin());
    if (row == m_rows.end()) {
        // Plugged in after the last listing: shown, and left as the bench
        // leaves it.
        BenchRow added;
        added.listed = listed;
        Recheck(added);
        m_rows.push_back(std::move(added));
        at = m_rows.size() - 1;
    }
    // Indexes may come in any order: if 2 came first, the list would grow to 3 entries with 0 and
    // 1 unlinked, and RowOf would give none for those.
    if (m_rowOfIndex.size() <= device.index)
        m_rowOfIndex.resize(device.index + 1);
    m_rowOfIndex[device.index] = at;
    // Only the device is taken from the bench; a row that was there before keeps its listed
    // location.
    m_rows[at].listed.device = device.device;
}

std::optional<std::size_t> BenchTable::RowOf(std::optional<std::size_t> index) const
{
    if (!index || *index >= m_rowOfIndex.size())
        return std::nullopt;
    return m_rowOfIndex[*index];
}

void BenchTable::Line(std::optional<std::size_t> index, const std::string& text)
{
    const std::optional<std::size_t> at = RowOf(index);
    // Also taken for an index that has no link, so its line is kept among the bench's own.
    if (!at) {
        m_benchLines.push_back(text);
        return;
    }
    BenchRow& row = m_rows[*at];
    row.lines.push_back(text);
    row.progress = ProgressAfter(row.progress, text);
    row.request = RequestAfter(row, text);
}

void BenchTable::State(std::size_t index, BenchState state)
{
    if (const std::optional<std::size_t> at = RowOf(index)) {
        BenchRow& row = m_rows[*at];
        row.state = state;
        // Entering the wait leaves the request alone, since the line that asks for power may have
        // come before the state.
        if (state != BenchState::WaitingForPower)
            row.request.clear();
    }
}

// A row the window left alone for its family was skipped for it, also when
// the bench's own survey could not tell its family (a device slow to answer)
// and so only learnt that the user had not chosen it.
BenchOutcome BenchTable::Shown(std::size_t index, BenchOutcome outcome) const
{
    const std::optional<std::size_t> at = RowOf(index);
    // With an empty reason NotChosen stands, as for a row the user cleared.
    if (outcome == BenchOutcome::NotChosen && at && !m_rows[*at].reason.empty())
        return BenchOutcome::Skipped;
    return outcome;
}

void BenchTable::Outcome(std::size_t index, const BenchResult& result)
{
    if (const std::optional<std::size_t> at = RowOf(index)) {
        BenchRow& row = m_rows[*at];
        row.outcome = Shown(index, result.outcome);
        row.request.clear();
        // Other outcomes leave the bar where the upgrade got to.
        if (result.outcome == BenchOutcome::Succeeded)
            row.progress = 100;
    }
}

void BenchTable::EndRun(const std::vector<BenchResult>& results)
{
    m_running = false;
    std::map<BenchOutcome, int> counts;
    // A result's position serves as its device's index. Going through Shown keeps the counts in
    // step with the rows: two Succeeded and one NotChosen whose row has a reason count as two
    // Succeeded and one Skipped.
    for (std::size_t i = 0; i < results.size(); ++i)
        ++counts[Shown(i, results[i].outcome)];
    std::string summary;
    // The map is sorted by outcome, so the order of the words does not depend on the order of the
    // devices.
    for (const auto& [outcome, n] : counts)
        summary += (summary.empty() ? "" : ", ") + std::to_string(n) + " " + BenchOutcomeWords(outcome);
    m_summary = summary.empty() ? std::string("No device was upgraded.") : "Bench done: " + summary + ".";
}

std::string BenchTable::ConfirmationText() const
{
    std::string text = "Upgrade " + std::to_string(CheckedCount()) + (CheckedCount() == 1 ? " device" : " devices") +
                       " with " + (m_image ? m_image->fileName : std::string("the image")) + "?\n";
    // Appended part by part: GCC 12 at -O3 takes a chain of + starting
    // with a literal for an overlapping copy (-Wrestrict).
    for (const BenchRow& r : m_rows) {
        if (!r.checked)
            continue;
        text += '\n';
        text += Named(r.listed);
        text += ": ";
        // A device that did not answer may be checked too, but has no version to show.
        text += r.listed.device.answered ? r.listed.device.info.version : std::string("unknown version");
        text += " \u2192 ";
        text += m_image ? m_image->info.version : std::string("?");
    }
    return text;
}

std::string BenchTable::RowText(std::size_t at) const
{
    // A row number past the end, as after devices have gone, gives an empty text.
    if (at >= m_rows.size())
        return {};
    const BenchRow& r = m_rows[at];
    std::string text = r.listed.device.name;
    text += r.listed.location.empty() ? ", location unknown" : ", at " + r.listed.location;
    text += ", " + FamilyText(r.listed.device.kz1);
    text += r.listed.device.answered ? ", version " + r.listed.device.info.version : std::string(", version unknown");
    text += r.checked ? ", checked" : (r.reason.empty() ? ", not checked" : ", not checked: " + r.reason);
    // The state stays set once an upgrade is over, so the outcome is looked at first and stands in
    // for state and percentage.
    if (r.outcome)
        text += std::string(", ") + BenchOutcomeWords(*r.outcome);
    else if (r.state)
        text += std::string(", ") + BenchStateName(*r.state) + ", " + std::to_string(r.progress) + "%";
    if (!r.request.empty())
        text += ". " + r.request;
    return text;
}
