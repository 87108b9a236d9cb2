#include "cli/JsonWriter.h"

#include <gtest/gtest.h>

namespace {

TEST(JsonWriter, StringsAreEscapedAndAlwaysValid)
{
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "\"plain\""},
        {"E:\\", R"("E:\\")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"a\nb\r\tc", R"("a\nb\r\tc")"},
        {std::string("nul\0x", 5), R"("nul\u0000x")"},
        {"\x1b[K\x7f", R"("\u001b[K\u007f")"},
        {"Gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x98\x80", "\"Gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x98\x80\""},
        // A code point past U+007F passes as it came, at either end of each
        // UTF-8 length: one cut to a lone byte would leave the line no UTF-8.
        {"\xc2\x80", "\"\xc2\x80\""},
        {"\xdf\xbf", "\"\xdf\xbf\""},
        {"\xe0\xa0\x80", "\"\xe0\xa0\x80\""},
        {"\xef\xbf\xbf", "\"\xef\xbf\xbf\""},
        {"\xf0\x90\x80\x80", "\"\xf0\x90\x80\x80\""},
        {"\xf4\x8f\xbf\xbf", "\"\xf4\x8f\xbf\xbf\""},
        // Not UTF-8: one U+FFFD for each maximal ill-formed part. A stray
        // continuation, a cut sequence (alone, before ASCII, of four bytes),
        // an overlong form, a surrogate, a value past U+10FFFF, a byte that
        // never starts one.
        {"a\x80z", R"("a\ufffdz")"},
        {"\xe2\x82", R"("\ufffd")"},
        {"\xe2\x82z", R"("\ufffdz")"},
        {"\xf0\x9f\x98\xc3\xbc", "\"\\ufffd\xc3\xbc\""},
        {"\xc0\xaf", R"("\ufffd\ufffd")"},
        {"\xe0\x80\xaf", R"("\ufffd\ufffd\ufffd")"},
        {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
        {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
        {"\xff", R"("\ufffd")"},
        // U+FFFD in the text is written as the replacement is.
        {"\xef\xbf\xbd", R"("\ufffd")"},
    };
    for (const auto& [text, json] : cases)
        EXPECT_EQ(JsonString(text), json) << text;
}

TEST(JsonWriter, ObjectKeepsTheOrderOfItsMembers)
{
    const std::string inner = JsonObject().Add("v", "1").Text();
    EXPECT_EQ(JsonObject().Add("log", "x").Add("ok", true).Add("no", false).AddNull("n").AddRaw("o", inner).Text(),
              R"({"log": "x", "ok": true, "no": false, "n": null, "o": {"v": "1"}})");
    EXPECT_EQ(JsonObject().Text(), "{}");
}

} // namespace
