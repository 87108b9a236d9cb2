#pragma once

#include "host/DeviceHost.h"

#include <iosfwd>

// `list`: every attached device with what it tells of its firmware, as text
// or as a JSON array; the exit status (no device: kExitNoDevice).
int RunList(DeviceHost& host, bool json, std::ostream& out);

// `list --ports`: the friendly names of the attached ZIR ports, one a line,
// none of them asked; nothing at all when there is none (kExitNoDevice).
int RunListPortNames(DeviceHost& host, std::ostream& out);
