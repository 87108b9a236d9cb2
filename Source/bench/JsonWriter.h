#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

// JSON text as the console program writes it. nlohmann/json holds the
// values; the text is written here, in the form the program's lines have
// always had and that nlohmann's dump() does not give: a space after each
// ',' and ':' on one line, and DEL, U+FFFD and each control character but
// \n \r \t as a \u escape.

// `text` as a JSON string, quotes included. Each maximal part that is not
// valid UTF-8 becomes one U+FFFD, as in every other conversion of the
// program's text (and in Windows' own), so the output always parses.
std::string JsonString(std::string_view text);

// Any value on one line in that form; a number as nlohmann writes it.
std::string JsonText(const nlohmann::ordered_json& value);

// One object on one line, its members in the order added; a key added again
// keeps its place and takes the new value.
class JsonObject {
public:
    JsonObject& Add(std::string_view key, std::string_view value);
    JsonObject& Add(std::string_view key, const char* value) { return Add(key, std::string_view(value)); }
    JsonObject& Add(std::string_view key, bool value);
    JsonObject& Add(std::string_view key, int value);
    JsonObject& Add(std::string_view key, const JsonObject& value);
    JsonObject& Add(std::string_view key, const std::vector<JsonObject>& values);
    JsonObject& AddNull(std::string_view key);
    // A value that is JSON text already. Text that is none is the caller's
    // mistake and throws nlohmann::json::parse_error.
    JsonObject& AddRaw(std::string_view key, std::string_view json);

    std::string Text() const { return JsonText(m_value); }

private:
    JsonObject& Set(std::string_view key, nlohmann::ordered_json value);

    nlohmann::ordered_json m_value = nlohmann::ordered_json::object();
};
