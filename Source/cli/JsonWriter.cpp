#include "cli/JsonWriter.h"

#include "host/TextConversion.h"

#include <cstdio>

namespace {

// Written escaped, whether it replaces bytes that are no UTF-8 or stood in
// the text: a reader sees where text was lost on any console.
constexpr char32_t kReplacement = 0xFFFD;

} // namespace

std::string JsonString(std::string_view text)
{
    std::string out = "\"";
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t start = at;
        const char32_t code = ReadCodePoint(text, at);
        if (code == kReplacement) {
            out += "\\ufffd";
            continue;
        }
        // Anything beyond ASCII is copied as its original bytes. What remains is below 0x80 and
        // fits the single byte the switch works on.
        if (code >= 0x80) {
            out.append(text.substr(start, at - start));
            continue;
        }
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

void JsonObject::Key(std::string_view key)
{
    if (!m_members.empty())
        m_members += ", ";
    m_members += JsonString(key) + ": ";
}

JsonObject& JsonObject::Add(std::string_view key, std::string_view value)
{
    Key(key);
    m_members += JsonString(value);
    return *this;
}

JsonObject& JsonObject::Add(std::string_view key, bool value)
{
    Key(key);
    m_members += value ? "true" : "false";
    return *this;
}

JsonObject& JsonObject::AddNull(std::string_view key)
{
    Key(key);
    m_members += "null";
    return *this;
}

JsonObject& JsonObject::AddRaw(std::string_view key, std::string_view json)
{
    Key(key);
    m_members += json;
    return *this;
}
