#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace record {
class UpgradeRecord;
} // namespace record

struct HistoryRequest {
    bool json = false;
    std::optional<std::size_t> last;   // only the last N entries shown
    std::optional<std::string> device; // only the entries of devices whose name or place holds this
    std::optional<std::size_t> show;   // the whole entry N, its log included
};

// `history`: the record of upgrades, oldest first and newest last, each
// entry numbered as it stands in the record. A table by default; --json
// prints the entries as stored, one a line; --show N one entry whole. The
// exit status: 0, also for an empty record; 1 when the record cannot be
// read; 2 when --show names no entry.
int RunHistory(record::UpgradeRecord& record, const HistoryRequest& request, std::ostream& out, std::ostream& err);

// The table's lines: number, local time where it ran, device, version
// before -> after, image, outcome. `entries` are the record's, numbered from
// `numbers`.
std::vector<std::string> HistoryTable(const std::vector<nlohmann::ordered_json>& entries,
                                      const std::vector<std::size_t>& numbers);

// One entry as --show prints it: what it was done to, with what, how it
// ended, then its log with each line's time from the start.
std::string HistoryEntryText(const nlohmann::ordered_json& entry, std::size_t number);

// The start of an entry in the local time of the computer it ran on,
// "2026-12-14 12:45:00 +01:00"; its stored text when that cannot be read.
std::string LocalStartTime(const nlohmann::ordered_json& entry);
