#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Reads back the objects the console program writes, one per line, as a
// copy of it upgrading one device prints them to the program running the
// whole bench. nlohmann/json parses them: a line is strict JSON, its
// strings UTF-8, and a key given twice is read once, with its last value.
struct JsonValue {
    enum class Kind { String, Number, Bool, Null, Object, Array };
    Kind kind = Kind::Null;
    // A string's characters; a number, bool, object or array as JsonText
    // writes it: the program's own lines come back byte for byte, another
    // writer's spacing and forms of numbers do not.
    std::string text;

    bool operator==(const JsonValue&) const = default;
};

using JsonMembers = std::vector<std::pair<std::string, JsonValue>>;

// The members of the one object on `line`, in their order; none when the
// line is no single JSON object.
std::optional<JsonMembers> ParseJsonObject(std::string_view line);

// The member `key`, if there is one.
const JsonValue* FindMember(const JsonMembers& members, std::string_view key);
