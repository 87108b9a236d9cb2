/*
 * Checks the reader of one-line JSON objects, first against the writer's own output and then
 * against hand-written text. ParseJsonObject gives an optional list of members, empty when the
 * line is refused, and FindMember looks a key up in that list. A member carries a kind and a text,
 * so the tests compare these two instead of converted values.
 */
#include "cli/JsonReader.h"
#include "cli/JsonWriter.h"

#include <gtest/gtest.h>

namespace {

// What one device's copy of the program prints comes back as it was written.
TEST(JsonReader, ReadsBackWhatTheWriterWrites)
{
    const std::string texts[] = {"Resetting target.",         "",
                                 "ZIRBootload found at E:\\", "quote \" and \\ and \t tab",
                                 "ümlaut and \x01 control",   "Waiting 8 s ...\n"};
    for (const std::string& text : texts) {
        const std::string line = JsonObject().Add("log", text).Add("ok", true).AddNull("none").Text();
        const std::optional<JsonMembers> members = ParseJsonObject(line);
        ASSERT_TRUE(members) << line;
        // A fatal check, since the lookups below dereference what they find.
        ASSERT_EQ(members->size(), 3u);
        const JsonValue* log = FindMember(*members, "log");
        ASSERT_NE(log, nullptr);
        EXPECT_EQ(log->kind, JsonValue::Kind::String);
        EXPECT_EQ(log->text, text);
        EXPECT_EQ(FindMember(*members, "ok")->kind, JsonValue::Kind::Bool);
        EXPECT_EQ(FindMember(*members, "none")->kind, JsonValue::Kind::Null);
        // An absent key gives a null pointer, which differs from a member whose kind is Null.
        EXPECT_EQ(FindMember(*members, "missing"), nullptr);
    }
}

TEST(JsonReader, KeepsNestedValuesAsTheirText)
{
    const std::optional<JsonMembers> m = ParseJsonObject(
        R"j({"compare": {"file": {"version": "2.1.0.7"}, "target": {"version": "1.0"}}, "list": [1, -2.5e3, "x", [], {}], "exitStatus": 0})j");
    ASSERT_TRUE(m);
    EXPECT_EQ(FindMember(*m, "compare")->kind, JsonValue::Kind::Object);
    // A nested object comes back as its exact source slice, spaces included, so it can be parsed
    // again by itself.
    EXPECT_EQ(FindMember(*m, "compare")->text, R"j({"file": {"version": "2.1.0.7"}, "target": {"version": "1.0"}})j");
    EXPECT_EQ(FindMember(*m, "list")->kind, JsonValue::Kind::Array);
    EXPECT_EQ(FindMember(*m, "exitStatus")->text, "0");
    EXPECT_EQ(FindMember(*m, "exitStatus")->kind, JsonValue::Kind::Number);
}

TEST(JsonReader, UnicodeEscapesBecomeUtf8)
{
    const std::optional<JsonMembers> m = ParseJsonObject(R"j({"s": "\u0041\u00fc\u20ac\ud83d\ude00\/"})j");
    ASSERT_TRUE(m);
    EXPECT_EQ(FindMember(*m, "s")->text, "A\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80/");
}

TEST(JsonReader, RefusesWhatIsNoSingleObject)
{
    // "[]" is valid JSON but no object. The last line nests arrays far deeper than the values
    // accepted above, so a limit on depth has to refuse it.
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
                                 R"j({"deep": [[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]})j"};
    for (const char* line : lines)
        EXPECT_FALSE(ParseJsonObject(line)) << line;
}

} // namespace
