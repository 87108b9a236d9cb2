#pragma once

#include <windows.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// The port choice (template 131): one drop-down list of the names (in the
// code page), the last one preselected; OK only when there is a port to
// choose. Returns the index into `names` of the chosen entry, or none when
// the user cancelled.
std::optional<std::size_t> ChoosePortDialog(HWND owner, const std::vector<std::string>& names);

// Shown when no name can be offered.
inline constexpr char kNoPortsText[] = "No Com Ports Available";

// What a screen reader calls the list of ports.
inline constexpr char kPortListName[] = "Port";
