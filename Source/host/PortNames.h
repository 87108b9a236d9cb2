#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The COM number in a Windows device friendly name such as
// "ZIR Virtual Port (COM5)": the text between the last "(" and the last ")"
// must hold at least three characters and begin with "COM"; the number is
// what atoi reads after it (0 without digits). None when the name does not
// end in a COM port name.
std::optional<std::uint32_t> ComNumberOfFriendlyName(std::string_view name);

// A friendly name for a port that the system describes by its USB strings:
// "<manufacturer> <description> (<port name>)", leaving out an empty part
// and a part that repeats the one before it.
std::string FriendlyNameOf(const std::string& manufacturer, const std::string& description,
                           const std::string& portName);
