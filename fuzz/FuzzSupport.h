#pragma once

#include "firmware/InfoBlock.h"
#include "firmware/VersionInfo.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A broken promise of the code under test ends the run like a sanitizer
// report does, so libFuzzer keeps the input.
#define FUZZ_CHECK(cond)                                                                                               \
    do {                                                                                                               \
        if (!(cond)) {                                                                                                 \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);                              \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (0)

namespace fuzz {

// A folder of this process's own, made once and removed at exit.
inline const std::filesystem::path& ScratchDir()
{
    static const std::filesystem::path dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "jtkz-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(ScratchDir(), ec);
        });
        return std::filesystem::path(pattern);
    }();
    return dir;
}

inline void WriteFile(const std::filesystem::path& file, std::string_view bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    FUZZ_CHECK(out.good());
}

// The rendering of a block, written independently of the program's: what a
// user must see for these 64 bytes, or none for a wrong magic.
inline std::optional<VersionInfo> ExpectedRendering(const std::uint8_t* b)
{
    if (b[0] != 0xDE || b[1] != 0xAD || b[2] != 0xC0 || b[3] != 0xDE)
        return std::nullopt;
    const auto text = [&](std::size_t at, std::size_t width) {
        std::string s;
        for (std::size_t i = at; i < at + width && b[i] != 0; ++i)
            s += static_cast<char>(b[i]);
        return s;
    };
    static const char* const kHex = "0123456789ABCDEF";
    const unsigned crc = b[12] | b[13] << 8;
    std::string crcText = "0x";
    for (int shift = 12; shift >= 0; shift -= 4)
        crcText += kHex[(crc >> shift) & 0xF];
    return VersionInfo{std::to_string(b[11]) + "." + std::to_string(b[10]) + "." + std::to_string(b[9]) + "." +
                           std::to_string(b[8]),
                       crcText, text(14, 12) + " " + text(26, 10)};
}

// What no parse ever produces, to see that a refusal leaves its target alone.
// The parts of `text` between separators; one more than there are separators.
inline std::vector<std::string> Split(std::string_view text, char separator)
{
    std::vector<std::string> parts;
    for (;;) {
        const std::size_t at = text.find(separator);
        parts.emplace_back(text.substr(0, at));
        if (at == std::string_view::npos)
            return parts;
        text.remove_prefix(at + 1);
    }
}

inline const VersionInfo kUntouched{"\x01untouched", "\x01untouched", "\x01untouched"};

} // namespace fuzz
