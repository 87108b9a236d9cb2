// The record of upgrades as read back: a record file or an entry file left
// by a program that stopped, with any bytes a crash, a full disk or another
// program left in it.
//
// Input: the file's text. Every entry read back is an object; an entry file's
// entry has its log and an outcome; an entry written again and read back is
// the same entry, so that closing an interrupted one loses nothing; and
// history shows any entry (a record its user edited by hand) without
// throwing, with one table line per entry.
#include "FuzzSupport.h"

#include "cli/HistoryCommand.h"
#include "record/UpgradeRecord.h"

#include <string>
#include <string_view>

using json = nlohmann::ordered_json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<json> entries = record::ParseEntries(text);
    std::vector<std::size_t> numbers(entries.size());
    for (std::size_t i = 0; i < numbers.size(); ++i)
        numbers[i] = i + 1;
    FUZZ_CHECK(HistoryTable(entries, numbers).size() == entries.size() + 1);
    for (const json& entry : entries) {
        FUZZ_CHECK(!HistoryEntryText(entry, 1).empty());
        FUZZ_CHECK(entry.is_object());
        const std::string line = entry.dump(-1, ' ', false, json::error_handler_t::replace);
        const std::vector<json> again = record::ParseEntries(line + "\n");
        FUZZ_CHECK(again.size() == 1);
        FUZZ_CHECK(again[0].dump(-1, ' ', false, json::error_handler_t::replace) == line);
    }
    if (const auto entry = record::EntryOfEntryFile(text)) {
        FUZZ_CHECK(entry->is_object());
        FUZZ_CHECK(entry->contains("id"));
        FUZZ_CHECK(entry->at("log").is_array());
        FUZZ_CHECK(entry->contains("outcome"));
        FUZZ_CHECK(HistoryTable({*entry}, {1}).size() == 2);
        FUZZ_CHECK(!HistoryEntryText(*entry, 1).empty());
        const std::vector<json> stored =
            record::ParseEntries(entry->dump(-1, ' ', false, json::error_handler_t::replace) + "\n");
        FUZZ_CHECK(stored.size() == 1);
    }
    return 0;
}
