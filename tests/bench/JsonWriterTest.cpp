#include "bench/JsonWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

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
        {"\b\f", R"("\u0008\u000c")"},
        // The last control character, and the first character that is none.
        {"\x1f ", R"("\u001f ")"},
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

TEST(JsonWriter, NestsObjectsListsAndNumbers)
{
    const JsonObject version = JsonObject().Add("version", "2.1.0.7");
    EXPECT_EQ(JsonObject()
                  .Add("compare", JsonObject().Add("file", version).Add("target", JsonObject()))
                  .Add("summary", std::vector<JsonObject>{version, JsonObject().AddNull("outcome")})
                  .Add("none", std::vector<JsonObject>{})
                  .Add("exitStatus", 0)
                  .Add("least", std::numeric_limits<int>::min())
                  .Text(),
              R"({"compare": {"file": {"version": "2.1.0.7"}, "target": {}}, )"
              R"("summary": [{"version": "2.1.0.7"}, {"outcome": null}], "none": [], )"
              R"("exitStatus": 0, "least": -2147483648})");
}

// Raw text is parsed, so it reaches the line in the program's form; text
// that is no JSON is refused rather than written.
TEST(JsonWriter, RawTextIsParsedAndKeysAddedAgainKeepTheirPlace)
{
    EXPECT_EQ(JsonObject().AddRaw("o", R"({"v":[1,"\u00fc"]})").AddRaw("n", " -2.5e3 ").Text(),
              "{\"o\": {\"v\": [1, \"\xc3\xbc\"]}, \"n\": -2500.0}");
    for (const char* text : {"", "{", "[1,]", "tru", "\"\xff\"", "1 2"})
        EXPECT_THROW(JsonObject().AddRaw("o", text), nlohmann::json::parse_error) << text;
    EXPECT_EQ(JsonObject().Add("a", "1").Add("b", true).Add("a", "2").Text(), R"({"a": "2", "b": true})");
}

// Whatever nlohmann holds is written in the same form, numbers as nlohmann
// writes them; its strings are made UTF-8 as the object's are.
TEST(JsonWriter, WritesAnyValueInTheProgramsForm)
{
    using Json = nlohmann::ordered_json;
    const std::pair<Json, std::string> cases[] = {
        {Json::parse(R"({"a":[1,-2,3.5,1e300,{"b":null}],"c":false,"d":"\u007f"})"),
         R"({"a": [1, -2, 3.5, 1e+300, {"b": null}], "c": false, "d": "\u007f"})"},
        {Json::object({{"k\xc0", "v\xe2\x82"}}), R"({"k\ufffd": "v\ufffd"})"},
        {Json(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
        {Json(-2500.0), "-2500.0"},
        {Json(std::nan("")), "null"},
        {Json::array(), "[]"},
        {Json::object(), "{}"},
        // Never built by the program: written as null, the line still parses.
        {Json::binary({1, 2}), "null"},
        {Json(Json::value_t::discarded), "null"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(JsonText(value), text);
}

} // namespace
