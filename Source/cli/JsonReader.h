#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Reads back the objects the console program writes, one per line, as a
// copy of it upgrading one device prints them to the program running the
// whole bench.
struct JsonValue {
    enum class Kind { String, Number, Bool, Null, Object, Array };
    Kind kind = Kind::Null;
    std::string text; // a string's characters; a number, bool, object or array as its JSON text
};

using JsonMembers = std::vector<std::pair<std::string, JsonValue>>;

// The members of the one object on `line`, in their order; none when the
// line is no single JSON object.
std::optional<JsonMembers> ParseJsonObject(std::string_view line);

// The member `key`, if there is one.
const JsonValue* FindMember(const JsonMembers& members, std::string_view key);
