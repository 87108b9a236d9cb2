#include "bench/JsonReader.h"

#include "bench/JsonWriter.h"

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::ordered_json;

// Deeper nesting than the program ever writes is refused: the text of a
// nested value is written again by JsonText, which recurses, so a hostile
// line could otherwise exhaust the stack.
constexpr int kMaxDepth = 16;

JsonValue Read(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::string:
        return {JsonValue::Kind::String, value.get<std::string>()};
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        return {JsonValue::Kind::Number, JsonText(value)};
    case Json::value_t::boolean:
        return {JsonValue::Kind::Bool, JsonText(value)};
    case Json::value_t::object:
        return {JsonValue::Kind::Object, JsonText(value)};
    case Json::value_t::array:
        return {JsonValue::Kind::Array, JsonText(value)};
    case Json::value_t::null:
    case Json::value_t::binary:
    case Json::value_t::discarded:
        break;
    }
    return {JsonValue::Kind::Null, "null"};
}

} // namespace

std::optional<JsonMembers> ParseJsonObject(std::string_view line)
{
    // nlohmann takes a NUL byte for the end of its input, as if the line were
    // a C string, and would read what comes before it. JSON text never holds
    // the byte itself (a string escapes it), so a line with one is no JSON.
    if (line.find('\0') != std::string_view::npos)
        return std::nullopt;
    // Checked as each container opens (the line's own object at depth 0), so
    // that nothing past the limit is ever kept, however deep the line goes.
    bool tooDeep = false;
    const Json::parser_callback_t limit = [&tooDeep](int depth, Json::parse_event_t event, Json&) {
        if (event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start)
            tooDeep = tooDeep || depth > kMaxDepth;
        return !tooDeep;
    };
    const Json object = Json::parse(line.begin(), line.end(), limit, false);
    if (tooDeep || !object.is_object())
        return std::nullopt;
    JsonMembers members;
    for (const auto& [key, value] : object.get_ref<const Json::object_t&>())
        members.emplace_back(key, Read(value));
    return members;
}

const JsonValue* FindMember(const JsonMembers& members, std::string_view key)
{
    for (const auto& [name, value] : members)
        if (name == key)
            return &value;
    return nullptr;
}
