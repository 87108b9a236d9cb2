#pragma once

#include <string>
#include <string_view>

// JSON text, written by hand: the console program prints flat objects of
// strings and booleans, one per line, which needs no library.

// `text` as a JSON string, quotes included. Each maximal part that is not
// valid UTF-8 becomes one U+FFFD, as in every other conversion of the
// program's text (and in Windows' own), so the output always parses.
std::string JsonString(std::string_view text);

// One object on one line, its members in the order added.
class JsonObject {
public:
    JsonObject& Add(std::string_view key, std::string_view value);
    JsonObject& Add(std::string_view key, const char* value) { return Add(key, std::string_view(value)); }
    JsonObject& Add(std::string_view key, bool value);
    JsonObject& AddNull(std::string_view key);
    // A value that is JSON text already (an object or an array).
    JsonObject& AddRaw(std::string_view key, std::string_view json);

    std::string Text() const { return "{" + m_members + "}"; }

private:
    void Key(std::string_view key);

    std::string m_members;
};
