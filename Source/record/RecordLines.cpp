/*
 * Cuts a record file into lines without holding more than one of them. Blocks are read in turn and
 * split at line ends, and a line that spans blocks is gathered until its end comes. One that
 * outgrows the bound is dropped, and reading goes on to the next line end.
 */
#include "record/RecordLines.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace record {

bool ForEachLine(RecordFile& file, std::uint64_t end, std::size_t bound,
                 const std::function<bool(std::string_view)>& line, int& error)
{
    std::vector<char> buffer(std::size_t{64} * 1024);
    // Never longer than `bound`, so that `bound - pending.size()` below cannot wrap around.
    std::string pending;
    bool tooLong = false;
    for (std::uint64_t at = 0; at < end;) {
        // A hole that alone takes the line past its bound is passed whole.
        if (const std::uint64_t data = std::min(file.DataFrom(at), end); data - at > bound - pending.size()) {
            // Stays set until a line end is met, so that whatever follows the hole on the same
            // line is dropped with it.
            tooLong = true;
            std::string().swap(pending);
            at = data;
            continue;
        }
        const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), end - at));
        const std::optional<std::size_t> got = file.ReadAt(at, buffer.data(), wanted, error);
        if (!got)
            return false;
        if (*got == 0)
            break; // shorter than it was: cut by another program
        at += *got;
        std::string_view part(buffer.data(), *got);
        while (!part.empty()) {
            const auto* newline = static_cast<const char*>(std::memchr(part.data(), '\n', part.size()));
            const std::size_t length = newline ? static_cast<std::size_t>(newline - part.data()) : part.size();
            if (!tooLong && pending.size() + length > bound) {
                tooLong = true;
                // The memory it took goes back: one long line must not keep
                // its size for the rest of the file.
                std::string().swap(pending);
            }
            if (!tooLong)
                pending.append(part.data(), length);
            if (!newline)
                break;
            part.remove_prefix(length + 1);
            // Cleared before the call, so that the next line starts afresh. With a bound of 4,
            // "abcdef\ngh\n" drops the first line and still hands over "gh".
            const bool wasTooLong = tooLong;
            tooLong = false;
            if (!wasTooLong && !line(pending))
                return true;
            pending.clear();
        }
    }
    if (!tooLong && !pending.empty())
        line(pending);
    return true;
}

std::optional<bool> EndsInPartOfALine(RecordFile& file, int& error)
{
    const std::optional<std::uint64_t> size = file.Size(error);
    if (!size)
        return std::nullopt;
    if (*size == 0)
        return false;
    char last = 0;
    const std::optional<std::size_t> got = file.ReadAt(*size - 1, &last, 1, error);
    if (!got)
        return std::nullopt;
    // If the file shrank after its length was taken, nothing is read and the answer is yes: at
    // worst Append writes a line end too many.
    return *got != 1 || last != '\n';
}

} // namespace record
