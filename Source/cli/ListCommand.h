#pragma once

#include "host/DeviceHost.h"

#include <iosfwd>
#include <optional>
#include <string>

// `list`: every attached device with what it tells of its firmware, as text
// or as a JSON array; the exit status (no device: kExitNoDevice). With
// `port`, only the device on the serial port that `upgrade --port` would
// choose is asked and listed; none matching is told on `err`.
int RunList(DeviceHost& host, bool json, const std::optional<std::string>& port, std::ostream& out, std::ostream& err);

// `list --ports`: the friendly names of the attached ZIR ports, one a line,
// none of them asked; nothing at all when there is none (kExitNoDevice).
int RunListPortNames(DeviceHost& host, std::ostream& out);
