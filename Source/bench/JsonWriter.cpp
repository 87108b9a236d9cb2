/*
 * Builds JSON objects member by member and writes them as one-line text. Strings and keys are made
 * valid UTF-8 as they are stored, through Set, and are escaped only when the text is written, by
 * Write and JsonString. Both passes rely on ReadCodePoint moving the position past what it read.
 */
#include "bench/JsonWriter.h"

#include "host/TextConversion.h"

#include <cstdio>

namespace {

using Json = nlohmann::ordered_json;

// Written escaped, whether it replaces bytes that are no UTF-8 or stood in
// the text: a reader sees where text was lost on any console.
constexpr char32_t kReplacement = 0xFFFD;

// nlohmann's own writer throws at a string that is not UTF-8; the values it
// holds here are made UTF-8 first, each ill-formed part one U+FFFD as in
// JsonString, so that any writer can take them.
std::string WellFormed(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t start = at;
        // A genuine U+FFFD in the text also lands here, and comes out as the same three bytes it
        // had.
        if (ReadCodePoint(text, at) == kReplacement)
            out += "\xEF\xBF\xBD";
        else
            out.append(text.substr(start, at - start));
    }
    return out;
}

// Appends to `out` and calls itself for each nested value, so stack use grows with the depth of
// nesting.
void Write(const Json& value, std::string& out)
{
    switch (value.type()) {
    case Json::value_t::object: {
        out += '{';
        // Empty before the first member and ", " from then on, so an empty object is "{}" and no
        // comma trails.
        const char* separator = "";
        for (const auto& [key, member] : value.get_ref<const Json::object_t&>()) {
            out += separator;
            out += JsonString(key);
            out += ": ";
            Write(member, out);
            separator = ", ";
        }
        out += '}';
        return;
    }
    case Json::value_t::array: {
        out += '[';
        const char* separator = "";
        for (const Json& element : value.get_ref<const Json::array_t&>()) {
            out += separator;
            Write(element, out);
            separator = ", ";
        }
        out += ']';
        return;
    }
    case Json::value_t::string:
        out += JsonString(value.get_ref<const Json::string_t&>());
        return;
    case Json::value_t::boolean:
        out += value.get<bool>() ? "true" : "false";
        return;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        // dump() gives "null" for a NaN or an infinity, which JSON cannot express.
        out += value.dump();
        return;
    case Json::value_t::null:
    case Json::value_t::binary:
    case Json::value_t::discarded:
        break;
    }
    // Binary and discarded values are never built here; written as null,
    // the line still parses.
    out += "null";
}

} // namespace

std::string JsonString(std::string_view text)
{
    std::string out = "\"";
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t start = at;
        const char32_t code = ReadCodePoint(text, at);
        // Tested before the range check below, which would otherwise copy U+FFFD through
        // unescaped.
        if (code == kReplacement) {
            out += "\\ufffd";
            continue;
        }
        if (code >= 0x80) {
            out.append(text.substr(start, at - start));
            continue;
        }
        // Only codes below 0x80 get this far, so the cast loses nothing.
        const auto c = static_cast<unsigned char>(code);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

std::string JsonText(const nlohmann::ordered_json& value)
{
    std::string out;
    Write(value, out);
    return out;
}

JsonObject& JsonObject::Set(std::string_view key, nlohmann::ordered_json value)
{
    // operator[] finds the key or appends it. Keys are compared after repair, so two that differ
    // only in their ill-formed bytes can become the same member.
    m_value[WellFormed(key)] = std::move(value);
    return *this;
}

JsonObject& JsonObject::Add(std::string_view key, std::string_view value)
{
    return Set(key, WellFormed(value));
}

JsonObject& JsonObject::Add(std::string_view key, bool value)
{
    return Set(key, value);
}

JsonObject& JsonObject::Add(std::string_view key, int value)
{
    return Set(key, value);
}

JsonObject& JsonObject::Add(std::string_view key, const JsonObject& value)
{
    // Stores a copy: members added to `value` afterwards do not appear here.
    return Set(key, value.m_value);
}

JsonObject& JsonObject::Add(std::string_view key, const std::vector<JsonObject>& values)
{
    // Starts as an array rather than a default value, which is null, so an empty vector is written
    // as "[]".
    Json list = Json::array();
    for (const JsonObject& value : values)
        list.push_back(value.m_value);
    return Set(key, std::move(list));
}

JsonObject& JsonObject::AddNull(std::string_view key)
{
    return Set(key, nullptr);
}

JsonObject& JsonObject::AddRaw(std::string_view key, std::string_view json)
{
    // Parsing comes first, so a throw leaves the object unchanged. The value is stored, not its
    // text: {"a":1} is later written as {"a": 1}.
    return Set(key, Json::parse(json.begin(), json.end()));
}
