#include "cli/JsonReader.h"

#include <cstdint>

namespace {

// Deeper nesting than the program ever writes is refused, so that a
// hostile line cannot exhaust the stack.
constexpr int kMaxDepth = 16;

class Reader {
public:
    explicit Reader(std::string_view text) : m_text(text) {}

    std::optional<JsonMembers> Object(bool whole)
    {
        JsonMembers members;
        Space();
        if (!Take('{'))
            return std::nullopt;
        Space();
        if (!Take('}')) {
            for (;;) {
                Space();
                std::string key;
                if (!String(key))
                    return std::nullopt;
                Space();
                if (!Take(':'))
                    return std::nullopt;
                JsonValue value;
                if (!Value(value, 1))
                    return std::nullopt;
                members.emplace_back(std::move(key), std::move(value));
                Space();
                if (Take('}'))
                    break;
                if (!Take(','))
                    return std::nullopt;
            }
        }
        Space();
        if (whole && m_at != m_text.size())
            return std::nullopt;
        return members;
    }

private:
    bool Value(JsonValue& value, int depth)
    {
        Space();
        if (m_at >= m_text.size())
            return false;
        const std::size_t start = m_at;
        const char c = m_text[m_at];
        if (c == '"') {
            value.kind = JsonValue::Kind::String;
            return String(value.text);
        }
        if (c == '{' || c == '[') {
            value.kind = c == '{' ? JsonValue::Kind::Object : JsonValue::Kind::Array;
            if (!Skip(depth))
                return false;
        } else if (Word("true") || Word("false")) {
            value.kind = JsonValue::Kind::Bool;
        } else if (Word("null")) {
            value.kind = JsonValue::Kind::Null;
        } else if (Number()) {
            value.kind = JsonValue::Kind::Number;
        } else {
            return false;
        }
        value.text = std::string(m_text.substr(start, m_at - start));
        return true;
    }

    // An object or an array, checked and passed over.
    bool Skip(int depth)
    {
        if (depth > kMaxDepth)
            return false;
        const char close = m_text[m_at] == '{' ? '}' : ']';
        ++m_at;
        Space();
        if (Take(close))
            return true;
        for (;;) {
            if (close == '}') {
                Space();
                std::string key;
                if (!String(key))
                    return false;
                Space();
                if (!Take(':'))
                    return false;
            }
            JsonValue inner;
            if (!Value(inner, depth + 1))
                return false;
            Space();
            if (Take(close))
                return true;
            if (!Take(','))
                return false;
        }
    }

    bool Number()
    {
        const std::size_t start = m_at;
        Take('-');
        std::size_t digits = 0;
        while (m_at < m_text.size() &&
               ((m_text[m_at] >= '0' && m_text[m_at] <= '9') || m_text[m_at] == '.' || m_text[m_at] == 'e' ||
                m_text[m_at] == 'E' || m_text[m_at] == '+' || m_text[m_at] == '-')) {
            digits += m_text[m_at] >= '0' && m_text[m_at] <= '9';
            ++m_at;
        }
        if (digits == 0)
            m_at = start;
        return digits > 0;
    }

    bool String(std::string& out)
    {
        if (!Take('"'))
            return false;
        while (m_at < m_text.size()) {
            const char c = m_text[m_at++];
            if (c == '"')
                return true;
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (m_at >= m_text.size())
                return false;
            const char e = m_text[m_at++];
            switch (e) {
            case '"':
            case '\\':
            case '/':
                out += e;
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u':
                if (!Unicode(out))
                    return false;
                break;
            default:
                return false;
            }
        }
        return false;
    }

    bool Hex4(std::uint32_t& code)
    {
        if (m_at + 4 > m_text.size())
            return false;
        code = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = m_text[m_at++];
            code <<= 4;
            if (h >= '0' && h <= '9')
                code |= static_cast<std::uint32_t>(h - '0');
            else if (h >= 'a' && h <= 'f')
                code |= static_cast<std::uint32_t>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F')
                code |= static_cast<std::uint32_t>(h - 'A' + 10);
            else
                return false;
        }
        return true;
    }

    bool Unicode(std::string& out)
    {
        std::uint32_t code = 0;
        if (!Hex4(code))
            return false;
        if (code >= 0xD800 && code <= 0xDBFF) {
            std::uint32_t low = 0;
            if (!Take('\\') || !Take('u') || !Hex4(low) || low < 0xDC00 || low > 0xDFFF)
                return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        } else if (code >= 0xDC00 && code <= 0xDFFF) {
            return false;
        }
        const auto byte = [&out](std::uint32_t b) { out += static_cast<char>(static_cast<unsigned char>(b)); };
        if (code < 0x80) {
            byte(code);
        } else if (code < 0x800) {
            byte(0xC0 | (code >> 6));
            byte(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            byte(0xE0 | (code >> 12));
            byte(0x80 | ((code >> 6) & 0x3F));
            byte(0x80 | (code & 0x3F));
        } else {
            byte(0xF0 | (code >> 18));
            byte(0x80 | ((code >> 12) & 0x3F));
            byte(0x80 | ((code >> 6) & 0x3F));
            byte(0x80 | (code & 0x3F));
        }
        return true;
    }

    bool Word(std::string_view word)
    {
        if (m_text.substr(m_at, word.size()) != word)
            return false;
        m_at += word.size();
        return true;
    }

    bool Take(char c)
    {
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }

    void Space()
    {
        while (m_at < m_text.size() &&
               (m_text[m_at] == ' ' || m_text[m_at] == '\t' || m_text[m_at] == '\r' || m_text[m_at] == '\n'))
            ++m_at;
    }

    std::string_view m_text;
    std::size_t m_at = 0;
};

} // namespace

std::optional<JsonMembers> ParseJsonObject(std::string_view line)
{
    return Reader(line).Object(true);
}

const JsonValue* FindMember(const JsonMembers& members, std::string_view key)
{
    for (const auto& [name, value] : members)
        if (name == key)
            return &value;
    return nullptr;
}
