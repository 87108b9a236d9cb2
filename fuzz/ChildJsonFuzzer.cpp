// The lines that a copy of the console program, upgrading one device of the
// bench, prints to the program that runs the whole bench: each is read as
// one JSON object, and whatever is read is printed again.
//
// Input: one line as a copy might print it; also the text of a log line
// that the copy writes as {"log": TEXT}.
#include "FuzzSupport.h"

#include "bench/JsonReader.h"
#include "bench/JsonWriter.h"
#include "host/TextConversion.h"

#include <string>
#include <string_view>

namespace {

// The object written again as the console program writes its objects:
// strings as strings, everything else as its own text.
std::string Rewrite(const JsonMembers& members)
{
    JsonObject o;
    for (const auto& [key, value] : members) {
        if (value.kind == JsonValue::Kind::String)
            o.Add(key, value.text);
        else
            o.AddRaw(key, value.text);
    }
    return o.Text();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    // What was read reads again after it is written out, and from then on
    // stays the same. It is in the program's form already, its strings
    // UTF-8, so the first writing changes nothing either.
    if (const std::optional<JsonMembers> read = ParseJsonObject(input)) {
        // No JSON text holds a NUL byte, and none may end a line early.
        FUZZ_CHECK(input.find('\0') == std::string_view::npos);
        const std::optional<JsonMembers> again = ParseJsonObject(Rewrite(*read));
        FUZZ_CHECK(again.has_value());
        FUZZ_CHECK(again->size() == read->size());
        FUZZ_CHECK(*again == *read);
        const std::string twice = Rewrite(*again);
        const std::optional<JsonMembers> third = ParseJsonObject(twice);
        FUZZ_CHECK(third.has_value());
        FUZZ_CHECK(Rewrite(*third) == twice);
    }

    // A log line of any text comes through as one object with that line.
    const std::string written = JsonObject().Add("log", input).Text();
    FUZZ_CHECK(written.find('\n') == std::string::npos);
    const std::optional<JsonMembers> line = ParseJsonObject(written);
    FUZZ_CHECK(line.has_value() && line->size() == 1);
    const JsonValue* log = FindMember(*line, "log");
    FUZZ_CHECK(log != nullptr && log->kind == JsonValue::Kind::String);
    // Bytes that are no UTF-8 come back as U+FFFD, one for each maximal
    // ill-formed part, as the same text reaches the Windows API.
    FUZZ_CHECK(log->text == Utf8FromUtf16(Utf16FromUtf8(input)));
    return 0;
}
