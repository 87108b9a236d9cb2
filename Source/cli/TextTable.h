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
// Widens `widths` to hold the cells of `row`.
inline void WidenColumns(std::vector<std::size_t>& widths, const std::vector<std::string>& row)
{
    widths.resize(std::max(widths.size(), row.size()));
    for (std::size_t c = 0; c < row.size(); ++c)
        widths[c] = std::max(widths[c], row[c].size());
}

// One row of a table whose columns are `widths` wide, as WidenColumns made
// them from every row: a table of any length may be told a row at a time.
inline std::string TextTableLine(const std::vector<std::string>& row, const std::vector<std::size_t>& widths,
                                 bool numberFirst = false)
{
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) {
        const std::string pad(widths[c] - row[c].size(), ' ');
        const bool last = c + 1 == row.size();
        line += c == 0 && numberFirst ? pad + row[c] : row[c] + (last ? "" : pad);
        if (!last)
            line += "  ";
    }
    return line;
}

inline std::vector<std::string> TextTable(const std::vector<std::vector<std::string>>& rows, bool numberFirst = false)
{
    std::vector<std::size_t> widths;
    for (const std::vector<std::string>& row : rows)
        WidenColumns(widths, row);
    std::vector<std::string> lines;
    lines.reserve(rows.size());
    for (const std::vector<std::string>& row : rows)
        lines.push_back(TextTableLine(row, widths, numberFirst));
    return lines;
}
