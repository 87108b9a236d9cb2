/*
 * Converts UTF-8 text with two identical system calls, the first to measure and the second to
 * fill.
 */
#include "gui/win32/Utf16.h"

#include <windows.h>

#include <limits>
#include <stdexcept>

std::wstring Utf16(std::string_view utf8)
{
    // MultiByteToWideChar treats a length of zero as an error.
    if (utf8.empty())
        return {};
    if (utf8.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
        throw std::length_error("text too long for UTF-16 conversion");
    const int size = static_cast<int>(utf8.size());
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
    return wide;
}
