#include "host/TextConversion.h"

#include "support/ScriptNames.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// UTF-8 and the UTF-16 it converts to.
struct TextCase {
    const char* name;
    std::string utf8;
    std::u16string utf16;
};

TEST(Utf16FromUtf8, ConvertsWellFormedTextAndReplacesEachMalformedPart)
{
    const TextCase cases[] = {
        {"empty", "", u""},
        {"ASCII", "COM5 E:\\", u"COM5 E:\\"},
        {"two bytes", "\xC5\x99", u"\u0159"},
        {"three bytes", "\xE5\x9B\xBA", u"\u56FA"},
        {"four bytes, a surrogate pair", "\xF0\x9F\x98\x80", u"\U0001F600"},
        {"the last code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        {"a NUL inside", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        {"stray continuation", "a\x80z", u"a\uFFFDz"},
        {"lead byte at the end", "a\xC5", u"a\uFFFD"},
        {"three-byte sequence cut short, then ASCII",
         "\xE5\x9B"
         "a",
         u"\uFFFDa"},
        {"four-byte sequence cut short at the end", "\xF0\x9F\x98", u"\uFFFD"},
        {"overlong two bytes (C0, C1 start nothing)", "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"overlong three bytes", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"F5 and FF start nothing", "\xF5\xFF", u"\uFFFD\uFFFD"},
        {"ANSI text is not UTF-8",
         "Pr\xFC"
         "fung",
         u"Pr\uFFFDfung"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utf16FromUtf8(c.utf8), c.utf16);
    }
}

TEST(Utf8FromUtf16, ConvertsWellFormedTextAndReplacesUnpairedSurrogates)
{
    struct Case {
        const char* name;
        std::u16string utf16;
        std::string utf8;
    };
    const Case cases[] = {
        {"empty", u"", ""},
        {"ASCII", u"Upgrade successful.", "Upgrade successful."},
        {"two, three and four bytes", u"\u0159\u56FA\U0001F600", "\xC5\x99\xE5\x9B\xBA\xF0\x9F\x98\x80"},
        {"a NUL inside", std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
        {"lone high surrogate at the end", u"a\xD83D", "a\xEF\xBF\xBD"},
        {"high surrogate before a letter",
         u"\xD83D"
         "b",
         "\xEF\xBF\xBD"
         "b"},
        {"lone low surrogate",
         u"\xDE00"
         "b",
         "\xEF\xBF\xBD"
         "b"},
        {"pair in the wrong order", u"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utf8FromUtf16(c.utf16), c.utf8);
    }
}

// The code points on each side of a change in the UTF-8 length, and the ends
// of the lead bytes that take a narrower second byte (E0, ED, F0, F4): a
// random round trip cannot tell a wrong length at a boundary, which the
// writer and the reader would get wrong alike. Each stands between letters,
// so that a sequence read one byte too short or too long shows.
const TextCase kLengthBoundaries[] = {
    {"U+007F, the last of one byte", "a\x7Fz", u"a\u007Fz"},
    {"U+0080, the first of two bytes", "a\xC2\x80z", u"a\u0080z"},
    {"U+07FF, the last of two bytes", "a\xDF\xBFz", u"a\u07FFz"},
    {"U+0800, the first of three bytes", "a\xE0\xA0\x80z", u"a\u0800z"},
    {"U+0FFF, the last led by E0", "a\xE0\xBF\xBFz", u"a\u0FFFz"},
    {"U+1000, the first led by E1", "a\xE1\x80\x80z", u"a\u1000z"},
    {"U+D7FF, the last before the surrogates", "a\xED\x9F\xBFz", u"a\uD7FFz"},
    {"U+E000, the first after the surrogates", "a\xEE\x80\x80z", u"a\uE000z"},
    {"U+FFFF, the last of three bytes", "a\xEF\xBF\xBFz", u"a\uFFFFz"},
    {"U+10000, the first of four bytes", "a\xF0\x90\x80\x80z", u"a\U00010000z"},
    {"U+3FFFF, the last led by F0", "a\xF0\xBF\xBF\xBFz", u"a\U0003FFFFz"},
    {"U+40000, the first led by F1", "a\xF1\x80\x80\x80z", u"a\U00040000z"},
    {"U+100000, the first led by F4", "a\xF4\x80\x80\x80z", u"a\U00100000z"},
    {"U+10FFFF, the last code point", "a\xF4\x8F\xBF\xBFz", u"a\U0010FFFFz"},
};

TEST(TextConversion, EveryLengthBoundaryConvertsExactlyBothWays)
{
    for (const TextCase& c : kLengthBoundaries) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utf16FromUtf8(c.utf8), c.utf16);
        EXPECT_EQ(Utf8FromUtf16(c.utf16), c.utf8);
    }
}

TEST(TextConversion, WellFormedTextComesBackUnchanged)
{
    for (const std::string& text : {std::string(kScriptFolder) + "\\" + kScriptFile,
                                    std::string("ZIR \xD0\x92\xD0\xB8\xD1\x80\xD1\x82\xD1\x83\xD0\xB0\xD0\xBB"
                                                "\xD1\x8C\xD0\xBD\xD1\x8B\xD0\xB9 (COM5)"),
                                    std::string("\xF0\x9F\x98\x80\xC3\xA9")}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Utf8FromUtf16(Utf16FromUtf8(text)), text);
    }
}

bool HasUnpairedSurrogate(std::u16string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool high = text[i] >= 0xD800 && text[i] <= 0xDBFF;
        const bool low = text[i] >= 0xDC00 && text[i] <= 0xDFFF;
        if (low)
            return true;
        if (high && (i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF))
            return true;
        if (high)
            ++i;
    }
    return false;
}

// Whatever bytes come (a name from a foreign system, a damaged argument),
// the result is well-formed UTF-16 whose UTF-8 converts back to it unchanged.
// The draws are fixed by the seed; bytes lean towards lead and continuation
// bytes, where the malformed sequences are.
TEST(TextConversion, AnyBytesBecomeWellFormedTextThatComesBackUnchanged)
{
    std::mt19937 draw(20261213);
    std::uniform_int_distribution<int> length(0, 12);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> high(0x80, 0xFF);
    for (int run = 0; run < 20000; ++run) {
        std::string bytes;
        for (int n = length(draw); n > 0; --n)
            bytes += static_cast<char>(run % 2 ? high(draw) : byte(draw));
        const std::u16string utf16 = Utf16FromUtf8(bytes);
        ASSERT_FALSE(HasUnpairedSurrogate(utf16)) << testing::PrintToString(bytes);
        const std::string utf8 = Utf8FromUtf16(utf16);
        ASSERT_EQ(Utf16FromUtf8(utf8), utf16) << testing::PrintToString(bytes);
        ASSERT_EQ(Utf8FromUtf16(Utf16FromUtf8(utf8)), utf8) << testing::PrintToString(bytes);
    }
}

// A narrow string would be read in the ANSI code page on Windows: the names
// would come back with their letters lost.
TEST(PathFromUtf8, KeepsEveryLetterOfFolderAndFileName)
{
    const std::string full = std::string("C:/") + kScriptFolder + "/" + kScriptFile;
    const std::filesystem::path path = PathFromUtf8(full);
    EXPECT_EQ(Utf8FromPath(path), full);
    EXPECT_EQ(Utf8FromPath(path.filename()), kScriptFile);
    EXPECT_EQ(Utf8FromPath(path.parent_path().filename()), kScriptFolder);
    EXPECT_EQ(Utf8FromPath(path.stem()), "P\xC5\x99\x65hled_\xE6\x96\xB0");
}

} // namespace
