#pragma once

#include "host/DeviceHost.h"

class ModalUi;

// Lets the user choose one of the target's ports. Empty when there is none
// (no window is shown then), the user cancelled or chose an entry without a
// port number. `name`, when given, receives the chosen port's name as the
// choice showed it.
PortId ChoosePort(DeviceHost& host, ModalUi& ui, std::string* name = nullptr);
