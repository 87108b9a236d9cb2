#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// The record's files as a test reads them whole and writes them as a crash
// or a hand edit would leave them.

inline std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteFile(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}
