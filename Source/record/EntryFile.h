#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string_view>

// An entry file's lines made into the entry they tell (see EntryOfEntryFile
// in record/UpgradeRecord.h), one line at a time, so that a file of any size
// takes bounded memory: past `bound` bytes of items, the rest of its log
// lines, boxes and fields are left out and the entry says so.

namespace record {

class EntryBuilder {
public:
    explicit EntryBuilder(std::uint64_t bound);

    // The file's next line, without its end.
    void Add(std::string_view line);

    // The entry; none when the file's first line was no object with an id.
    std::optional<nlohmann::ordered_json> Entry();

private:
    void AddItem(nlohmann::ordered_json item, std::size_t size);

    std::uint64_t m_bound;
    std::uint64_t m_taken = 0;
    bool m_first = true;
    bool m_cut = false;
    std::optional<nlohmann::ordered_json> m_entry;
    nlohmann::ordered_json m_log = nlohmann::ordered_json::array();
    nlohmann::ordered_json m_outcome;
};

} // namespace record
