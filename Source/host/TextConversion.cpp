/*
 * Converts text between UTF-8, UTF-16 and file-system paths, putting U+FFFD where the input is
 * malformed. Both directions pass through single code points: ReadCodePoint feeds AppendUtf16, and
 * DecodeUtf16 feeds AppendUtf8. The two readers take the position by reference and move it by at
 * least one unit per call, which is what ends the conversion loops. The path functions settle at
 * compile time whether to convert or to copy the bytes.
 */
#include "host/TextConversion.h"

#include <cstdint>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// The range the second byte of a sequence must fall in, which rules out
// overlong forms, surrogates and values past U+10FFFF; {0, 0} for a byte that
// starts no sequence.
struct SecondByteRange {
    unsigned char low;
    unsigned char high;
};

SecondByteRange SecondByteAfter(unsigned char lead)
{
    // C0 and C1 are left out: they could only encode values below 0x80, which take one byte.
    if (lead >= 0xC2 && lead <= 0xDF)
        return {0x80, 0xBF};
    if (lead == 0xE0)
        return {0xA0, 0xBF};
    // Must come before the E1 to EF test, which contains ED; otherwise ED A0 80 would pass as the
    // surrogate U+D800.
    if (lead == 0xED)
        return {0x80, 0x9F};
    if (lead >= 0xE1 && lead <= 0xEF)
        return {0x80, 0xBF};
    if (lead == 0xF0)
        return {0x90, 0xBF};
    if (lead >= 0xF1 && lead <= 0xF3)
        return {0x80, 0xBF};
    if (lead == 0xF4)
        return {0x80, 0x8F};
    return {0, 0};
}

// Meaningful only for a lead that SecondByteAfter accepts; any other byte below 0xE0 gives 2 as
// well.
int LengthOf(unsigned char lead)
{
    return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
}

void AppendUtf16(std::u16string& to, char32_t value)
{
    if (value < 0x10000) {
        to += static_cast<char16_t>(value);
        return;
    }
    // U+1F600 leaves 0xF600: the upper ten bits, 0x3D, give D83D and the lower ten, 0x200, give
    // DE00.
    value -= 0x10000;
    to += static_cast<char16_t>(0xD800 + (value >> 10));
    to += static_cast<char16_t>(0xDC00 + (value & 0x3FF));
}

bool IsHighSurrogate(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(char16_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

char32_t DecodeUtf16(std::u16string_view text, std::size_t& at)
{
    const char16_t unit = text[at++];
    if (IsLowSurrogate(unit))
        return kReplacement;
    if (!IsHighSurrogate(unit))
        return unit;
    // Only the high surrogate is consumed here, so the unit after it is read afresh and not lost.
    if (at >= text.size() || !IsLowSurrogate(text[at]))
        return kReplacement;
    const char16_t low = text[at++];
    return 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (low - 0xDC00);
}

void AppendUtf8(std::string& to, char32_t value)
{
    if (value < 0x80) {
        to += static_cast<char>(value);
    } else if (value < 0x800) {
        to += static_cast<char>(0xC0 | (value >> 6));
        to += static_cast<char>(0x80 | (value & 0x3F));
    } else if (value < 0x10000) {
        // U+20AC is split into 2, 2 and 0x2C, giving E2 82 AC.
        to += static_cast<char>(0xE0 | (value >> 12));
        to += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        to += static_cast<char>(0x80 | (value & 0x3F));
    } else {
        to += static_cast<char>(0xF0 | (value >> 18));
        to += static_cast<char>(0x80 | ((value >> 12) & 0x3F));
        to += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        to += static_cast<char>(0x80 | (value & 0x3F));
    }
}

// The path's own string type: wide (UTF-16) on Windows, bytes elsewhere,
// where UTF-8 passes unchanged.
template <typename Native> Native NativeFromUtf8(std::string_view utf8)
{
    if constexpr (sizeof(typename Native::value_type) == sizeof(char16_t)) {
        const std::u16string units = Utf16FromUtf8(utf8);
        return Native(units.begin(), units.end());
    } else {
        return Native(utf8);
    }
}

template <typename Native> std::string Utf8FromNative(const Native& native)
{
    if constexpr (sizeof(typename Native::value_type) == sizeof(char16_t))
        return Utf8FromUtf16(std::u16string(native.begin(), native.end()));
    else
        return std::string(native);
}

} // namespace

// A malformed part is passed over up to the byte that breaks it, which
// starts the next one.
char32_t ReadCodePoint(std::string_view text, std::size_t& at)
{
    const auto lead = static_cast<unsigned char>(text[at++]);
    if (lead < 0x80)
        return lead;
    const SecondByteRange second = SecondByteAfter(lead);
    if (second.low == 0)
        return kReplacement;
    const int length = LengthOf(lead);
    // Keeps the lead's payload bits: for length 3 the mask is 0x0F, so E2 contributes 2.
    char32_t value = lead & (0xFF >> (length + 1));
    for (int i = 1; i < length; ++i) {
        if (at >= text.size())
            return kReplacement;
        const auto byte = static_cast<unsigned char>(text[at]);
        const bool fits = i == 1 ? byte >= second.low && byte <= second.high : IsContinuation(byte);
        // `at` still points to the byte that did not fit, so E2 41 yields U+FFFD and then "A".
        if (!fits)
            return kReplacement;
        value = (value << 6) | (byte & 0x3F);
        ++at;
    }
    return value;
}

std::u16string Utf16FromUtf8(std::string_view utf8)
{
    std::u16string utf16;
    // Enough for any input, as no sequence yields more UTF-16 units than it has bytes.
    utf16.reserve(utf8.size());
    for (std::size_t at = 0; at < utf8.size();)
        AppendUtf16(utf16, ReadCodePoint(utf8, at));
    return utf16;
}

std::string Utf8FromUtf16(std::u16string_view utf16)
{
    std::string utf8;
    // Only a starting size: one unit can need three bytes, and the string then grows.
    utf8.reserve(utf16.size());
    for (std::size_t at = 0; at < utf16.size();)
        AppendUtf8(utf8, DecodeUtf16(utf16, at));
    return utf8;
}

std::filesystem::path PathFromUtf8(std::string_view utf8)
{
    return NativeFromUtf8<std::filesystem::path::string_type>(utf8);
}

std::string Utf8FromPath(const std::filesystem::path& path)
{
    return Utf8FromNative(path.native());
}
