/*
 * Feeds text to ParseJsonObject and checks which lines it accepts as one whole JSON object and how
 * the values come back. An accepted line yields a list of members that FindMember searches by key,
 * each value holding a kind and a text. Scalars and nested values alike are compared through that
 * text, so its exact spelling is part of what is tested. A refused line yields an empty optional,
 * so the tests assert a result before they dereference it.
 */
#include "bench/JsonReader.h"
#include "bench/JsonWriter.h"

#include <gtest/gtest.h>

namespace {

// What one device's copy of the program prints comes back as it was written.
TEST(JsonReader, ReadsBackWhatTheWriterWrites)
{
    // The space after \x01 ends the hex escape: written against "control", it would take in the c
    // and become the single byte 0x1c.
    const std::string texts[] = {"Resetting target.",         "",
                                 "ZIRBootload found at E:\\", "quote \" and \\ and \t tab",
                                 "ümlaut and \x01 control",   "Waiting 8 s ...\n"};
    for (const std::string& text : texts) {
        const std::string line = JsonObject().Add("log", text).Add("ok", true).AddNull("none").Text();
        const std::optional<JsonMembers> members = ParseJsonObject(line);
        ASSERT_TRUE(members) << line;
        ASSERT_EQ(members->size(), 3u);
        const JsonValue* log = FindMember(*members, "log");
        ASSERT_NE(log, nullptr);
        EXPECT_EQ(log->kind, JsonValue::Kind::String);
        EXPECT_EQ(log->text, text);
        EXPECT_EQ(FindMember(*members, "ok")->kind, JsonValue::Kind::Bool);
        EXPECT_EQ(FindMember(*members, "none")->kind, JsonValue::Kind::Null);
        EXPECT_EQ(FindMember(*members, "missing"), nullptr);
    }
}

// A nested object or array is one value holding its own JSON text, so reaching the inner "version"
// would take a second parse of the text of "compare".
TEST(JsonReader, KeepsNestedValuesAsTheirText)
{
    const std::optional<JsonMembers> m = ParseJsonObject(
        R"j({"compare": {"file": {"version": "2.1.0.7"}, "target": {"version": "1.0"}}, "list": [1, -2.5e3, "x", [], {}], "exitStatus": 0})j");
    ASSERT_TRUE(m);
    EXPECT_EQ(FindMember(*m, "compare")->kind, JsonValue::Kind::Object);
    EXPECT_EQ(FindMember(*m, "compare")->text, R"j({"file": {"version": "2.1.0.7"}, "target": {"version": "1.0"}})j");
    EXPECT_EQ(FindMember(*m, "list")->kind, JsonValue::Kind::Array);
    EXPECT_EQ(FindMember(*m, "exitStatus")->text, "0");
    EXPECT_EQ(FindMember(*m, "exitStatus")->kind, JsonValue::Kind::Number);
}

TEST(JsonReader, UnicodeEscapesBecomeUtf8)
{
    // The raw literal leaves the escapes for the parser. The surrogates d83d and de00 join into
    // one code point: 0x10000 + (0x3d << 10) + 0x200 = 0x1f600, four bytes in UTF-8.
    const std::optional<JsonMembers> m = ParseJsonObject(R"j({"s": "\u0041\u00fc\u20ac\ud83d\ude00\/"})j");
    ASSERT_TRUE(m);
    EXPECT_EQ(FindMember(*m, "s")->text, "A\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80/");
}

TEST(JsonReader, RefusesWhatIsNoSingleObject)
{
    // Raw literals hand their backslashes to the parser; the two ordinary ones put a real line
    // feed and a real 0xff byte inside the string.
    const char* const lines[] = {"",
                                 "Resetting target.",
                                 "[]",
                                 R"j({"log": "x"} trailing)j",
                                 R"j({"log": "x")j",
                                 R"j({"log" "x"})j",
                                 R"j({"log": "x",})j",
                                 R"j({log: "x"})j",
                                 R"j({"log": "unterminated})j",
                                 R"j({"log": "bad \q escape"})j",
                                 R"j({"log": "lone \ud800 surrogate"})j",
                                 R"j({"log": "\u12"})j",
                                 R"j({"n": -})j",
                                 R"j({"v": tru})j",
                                 "{\"log\": \"raw \n line end\"}",
                                 "{\"log\": \"not UTF-8 \xff\"}",
                                 R"j({"n": 00})j",
                                 R"j({"n": 1.})j",
                                 R"j({"n": -2.5e})j",
                                 R"j({"n": .5})j",
                                 R"j({"deep": [[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]})j"};
    for (const char* line : lines)
        EXPECT_FALSE(ParseJsonObject(line)) << line;
}

// JSON text never holds the byte itself; it must not end a line early.
TEST(JsonReader, RefusesALineWithANulByte)
{
    using namespace std::string_literals;
    // The s suffix keeps the length past the NUL. As a plain C string the first case would shrink
    // to "{}", a valid object.
    for (const std::string& line : {"{}\0"s, "{\"log\": \"x\"}\0 trailing"s, "{\"log\": \"x\0y\"}"s, "\0{}"s})
        EXPECT_FALSE(ParseJsonObject(line)) << line.size();
}

TEST(JsonReader, ReadsNestingSixteenDeepAndRefusesDeeper)
{
    // The depth counts only the arrays inside the outer object: nested(2) gives {"deep": [[]]}.
    const auto nested = [](std::size_t depth) {
        return R"({"deep": )" + std::string(depth, '[') + std::string(depth, ']') + "}";
    };
    EXPECT_TRUE(ParseJsonObject(nested(16)));
    for (const std::size_t depth : {17, 1000000})
        EXPECT_FALSE(ParseJsonObject(nested(depth))) << depth;
}

// Another writer's spacing and numbers come back in the program's form; a
// key given twice is read once, with its last value.
TEST(JsonReader, ValuesComeBackInTheProgramsForm)
{
    // The big number is 2^64 - 1, which a double would round up to 2^64, so its digits show
    // whether it stayed an exact integer.
    const std::optional<JsonMembers> m = ParseJsonObject(
        R"j({"o":{"a":[1,2.50,-2.5e3,true]},"big":18446744073709551615,"twice":"first","twice":"last"})j");
    ASSERT_TRUE(m);
    ASSERT_EQ(m->size(), 3u);
    EXPECT_EQ(FindMember(*m, "o")->text, R"j({"a": [1, 2.5, -2500.0, true]})j");
    EXPECT_EQ(FindMember(*m, "big")->kind, JsonValue::Kind::Number);
    EXPECT_EQ(FindMember(*m, "big")->text, "18446744073709551615");
    EXPECT_EQ((*m)[2].first, "twice");
    EXPECT_EQ(FindMember(*m, "twice")->text, "last");
}

} // namespace
