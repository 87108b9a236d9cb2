#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

// Text is UTF-8 inside the program on every system; these convert it where
// it meets UTF-16 (the Windows API) or a file-system path. Malformed input
// never stops a conversion: each maximal ill-formed part of UTF-8 (a stray
// or missing continuation byte, an overlong form, an encoded surrogate, a
// value past U+10FFFF) and each unpaired surrogate of UTF-16 becomes one
// U+FFFD, as Windows' own converters do.

std::u16string Utf16FromUtf8(std::string_view utf8);
std::string Utf8FromUtf16(std::u16string_view utf16);

// The code point at `at` in UTF-8 text, moving `at` past it: the one reader
// of UTF-8 for everything that walks such text. A maximal ill-formed part is
// passed over whole and read as U+FFFD. `at` must be inside the text.
char32_t ReadCodePoint(std::string_view utf8, std::size_t& at);

// A path from UTF-8 text, and back. The standard library would read a
// narrow string in the system's ANSI code page on Windows, where every
// character outside it is lost.
std::filesystem::path PathFromUtf8(std::string_view utf8);
std::string Utf8FromPath(const std::filesystem::path& path);
