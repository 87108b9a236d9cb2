#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

// The console program's tables: each row a line, its cells in columns two
// spaces apart, each column as wide as its widest cell but the last, which
// is not padded. With `numberFirst` the first column's cells are aligned to
// its right edge, as numbers are. Widths count bytes: the names shown are
// mostly ASCII, and a wider letter only shifts the rest of its own row.
inline std::vector<std::string> TextTable(const std::vector<std::vector<std::string>>& rows, bool numberFirst = false)
{
    std::vector<std::size_t> widths;
    for (const std::vector<std::string>& row : rows) {
        widths.resize(std::max(widths.size(), row.size()));
        for (std::size_t c = 0; c < row.size(); ++c)
            widths[c] = std::max(widths[c], row[c].size());
    }
    std::vector<std::string> lines;
    lines.reserve(rows.size());
    for (const std::vector<std::string>& row : rows) {
        std::string line;
        for (std::size_t c = 0; c < row.size(); ++c) {
            const std::string pad(widths[c] - row[c].size(), ' ');
            const bool last = c + 1 == row.size();
            line += c == 0 && numberFirst ? pad + row[c] : row[c] + (last ? "" : pad);
            if (!last)
                line += "  ";
        }
        lines.push_back(line);
    }
    return lines;
}
