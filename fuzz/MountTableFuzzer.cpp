// The mount table the Linux host reads to find drives: arbitrary text in
// the place of /proc/self/mounts, parsed and reduced to drive candidates.
#include "FuzzSupport.h"

#include "host/MountTable.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string Unescaped(std::string_view field)
{
    const auto octal = [](char c) { return c >= '0' && c <= '7'; };
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && octal(field[i + 1]) && octal(field[i + 2]) &&
            octal(field[i + 3])) {
            out += static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

std::vector<MountEntry> ExpectedEntries(std::string_view text)
{
    std::vector<MountEntry> entries;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        std::vector<std::string_view> fields;
        while (fields.size() < 3) {
            std::size_t i = 0;
            while (i < line.size() && IsSpace(line[i]))
                ++i;
            line.remove_prefix(i);
            if (line.empty())
                break;
            std::size_t j = 0;
            while (j < line.size() && !IsSpace(line[j]))
                ++j;
            fields.push_back(line.substr(0, j));
            line.remove_prefix(j);
        }
        if (fields.size() == 3 && fields[0].front() != '#')
            entries.push_back({Unescaped(fields[0]), Unescaped(fields[1]), Unescaped(fields[2])});
    }
    return entries;
}

bool Same(const MountEntry& a, const MountEntry& b)
{
    return a.device == b.device && a.mountPoint == b.mountPoint && a.type == b.type;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<MountEntry> entries = ParseMountTable(text);
    const std::vector<MountEntry> expected = ExpectedEntries(text);
    FUZZ_CHECK(entries.size() == expected.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        FUZZ_CHECK(Same(entries[i], expected[i]));

    // The last mount at a point hides the earlier ones; a pseudo file system
    // there hides the point altogether.
    std::map<std::string, const MountEntry*> last;
    for (const MountEntry& e : entries)
        last[e.mountPoint] = &e;
    std::vector<const MountEntry*> wanted;
    for (const auto& [point, e] : last)
        if (!IsPseudoFileSystem(e->type))
            wanted.push_back(e);

    const std::vector<MountEntry> drives = DriveCandidates(entries);
    FUZZ_CHECK(drives.size() == wanted.size());
    for (std::size_t i = 0; i < drives.size(); ++i)
        FUZZ_CHECK(Same(drives[i], *wanted[i]));
    return 0;
}
