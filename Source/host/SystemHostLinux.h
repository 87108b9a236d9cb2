#pragma once

#include "host/DeviceHost.h"

#include <filesystem>
#include <memory>

// The Linux host reading its mounts from `mountTable` (a file in the format of
// /proc/self/mounts) instead of the process's own table, so that a test can
// list a mount of its choosing.
std::unique_ptr<DeviceHost> MakeLinuxHost(std::filesystem::path mountTable);
