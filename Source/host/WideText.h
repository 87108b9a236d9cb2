#pragma once

#include "host/TextConversion.h"

#include <string>
#include <string_view>

// UTF-8 text as the wide Win32 calls take it, and back; wchar_t is a UTF-16
// unit on Windows.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

inline std::wstring Wide(std::string_view utf8)
{
    const std::u16string units = Utf16FromUtf8(utf8);
    return std::wstring(units.begin(), units.end());
}

inline std::string Utf8(std::wstring_view wide)
{
    return Utf8FromUtf16(std::u16string(wide.begin(), wide.end()));
}
