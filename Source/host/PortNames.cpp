/*
 * Builds friendly port names that end in a parenthesised port name, and reads the COM number back
 * out of such a name.
 */
#include "host/PortNames.h"

#include <cstdlib>

std::optional<std::uint32_t> ComNumberOfFriendlyName(std::string_view name)
{
    const auto open = name.rfind('(');
    const auto close = name.rfind(')');
    // With -1 for a missing parenthesis, a name without ")" always fails the length test below. In
    // "ZIR Virtual Port (COM5)" the positions are 17 and 22, so 22 passes the minimum of 21 and
    // "COM5" is cut out.
    const long long openAt = open == std::string_view::npos ? -1 : static_cast<long long>(open);
    const long long closeAt = close == std::string_view::npos ? -1 : static_cast<long long>(close);
    if (closeAt < openAt + 4)
        return std::nullopt;
    // Copied because atoi needs a terminating null, which a string_view lacks.
    const std::string inside(
        name.substr(static_cast<std::size_t>(openAt + 1), static_cast<std::size_t>(closeAt - openAt - 1)));
    if (inside.compare(0, 3, "COM") != 0)
        return std::nullopt;
    return static_cast<std::uint32_t>(std::atoi(inside.c_str() + 3));
}

std::string FriendlyNameOf(const std::string& manufacturer, const std::string& description, const std::string& portName)
{
    std::string name;
    if (!manufacturer.empty())
        name = manufacturer;
    if (!description.empty() && description != manufacturer)
        name += (name.empty() ? "" : " ") + description;
    name += (name.empty() ? "(" : " (") + portName + ")";
    return name;
}
