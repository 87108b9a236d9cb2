#pragma once

#include <string>
#include <string_view>

// The UTF-16 form of UTF-8 text (the templates' and the icon's texts); a
// malformed sequence becomes U+FFFD.
std::wstring Utf16(std::string_view utf8);
