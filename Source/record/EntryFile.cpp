/*
 * Folds the lines of an entry file into one JSON object. The first line gives the entry itself;
 * each later object adds to the log, ends a shown line, sets fields or names the outcome. Log and
 * outcome are kept apart until Entry joins them to a copy, so the builder stays as it was and can
 * take more lines. Without an outcome line the entry reads as interrupted.
 */
#include "record/EntryFile.h"

#include "record/UpgradeRecord.h"

#include <algorithm>

using json = nlohmann::ordered_json;

namespace record {

EntryBuilder::EntryBuilder(std::uint64_t bound) : m_bound(bound), m_outcome(kInterrupted) {}

void EntryBuilder::Add(std::string_view line)
{
    // With exceptions off, a torn or malformed line gives a discarded value, which is no object
    // and so changes nothing below.
    json value = json::parse(line, nullptr, false);
    if (m_first) {
        // Only the first line begins the entry: when it was cut short, the
        // lines after it belong to no entry that can be told.
        m_first = false;
        const auto id = value.is_object() ? value.find("id") : value.end();
        if (value.is_object() && id != value.end() && id->is_string())
            m_entry = std::move(value);
        return;
    }
    if (m_entry && value.is_object())
        AddItem(std::move(value), line.size());
}

void EntryBuilder::AddItem(json item, std::size_t size)
{
    const bool logged = item.contains("line") || item.contains("box");
    const auto set = item.find("set");
    const bool fields = !logged && !item.contains("removed") && set != item.end() && set->is_object();
    if (logged || fields) {
        if (m_taken + size > m_bound) {
            m_cut = true;
            return;
        }
        // Removals and outcomes are not counted, so they still take effect once the bound is
        // reached.
        m_taken += size;
    }
    if (logged) {
        m_log.push_back(std::move(item));
    } else if (item.contains("removed")) {
        // Searched from the newest back, past boxes and lines already ended: two removals in a row
        // end the last two lines.
        const auto shown = std::find_if(m_log.rbegin(), m_log.rend(), [](const json& line) {
            return line.contains("line") && !line.contains("until");
        });
        if (shown != m_log.rend())
            (*shown)["until"] = item.value("at", json());
    } else if (fields) {
        // The entry's own keys stay its own.
        for (auto& [key, value] : set->items())
            if (key != "id" && key != "log" && key != "outcome")
                (*m_entry)[key] = std::move(value);
    } else if (item.contains("outcome")) {
        m_outcome = item["outcome"];
    }
}

std::optional<json> EntryBuilder::Entry()
{
    if (!m_entry)
        return std::nullopt;
    json entry = *m_entry;
    if (m_cut)
        entry["incomplete"] = true;
    entry["log"] = m_log;
    entry["outcome"] = m_outcome;
    return entry;
}

} // namespace record
