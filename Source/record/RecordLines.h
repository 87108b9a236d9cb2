#pragma once

#include "record/RecordFile.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

// The lines of a record file, read in parts: whatever a file holds (a record
// grown to gigabytes, a sparse file of zeros, one line without an end), the
// reader keeps one bounded line in memory and moves on at the speed of the
// disk.

namespace record {

// The longest line of the record's files that is read; a longer one is
// passed over, as a line that is no entry. Well above the longest entry a
// program writes (kEntryBound).
inline constexpr std::size_t kLineBound = std::size_t{4} << 20;

// Calls `line` with each line of the first `end` bytes of `file`, without
// its line end, in order, until it returns false. The last line counts also
// without its end. Lines longer than `bound` are passed over. False, with
// `error` the system's code, when the file could not be read.
bool ForEachLine(RecordFile& file, std::uint64_t end, std::size_t bound,
                 const std::function<bool(std::string_view)>& line, int& error);

// Whether the file's last byte is no line end (a line cut short); none when
// it cannot tell.
std::optional<bool> EndsInPartOfALine(RecordFile& file, int& error);

} // namespace record
