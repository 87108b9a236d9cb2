#pragma once

#include "host/DeviceHost.h"

#include <iosfwd>

// `list`: every attached device with what it tells of its firmware, as text
// or as a JSON array; the exit status (no device: kExitNoDevice).
int RunList(DeviceHost& host, bool json, std::ostream& out);
