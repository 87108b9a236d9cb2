#pragma once

#include "host/DeviceHost.h"

#include <atomic>
#include <optional>
#include <vector>

inline constexpr const char* kBootloaderLabel = "ZIRBootload";

// Set at start; the first failed drive search of the process clears it and
// gives up without retrying.
extern std::atomic<bool> g_firstSearch;

// The drive's root holds README.HTM and its label is exactly "ZIRBootload".
bool IsBootloaderDrive(const HostDrive& drive);

// The first of `drives` (in their search order) whose root holds README.HTM
// and whose label is exactly "ZIRBootload".
std::optional<HostDrive> PickBootloaderDrive(const std::vector<HostDrive>& drives);
