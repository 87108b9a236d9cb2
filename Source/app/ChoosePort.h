#pragma once

#include "host/DeviceHost.h"

class ModalUi;

// Lets the user choose one of the target's ports. Empty when there is none
// (no window is shown then), the user cancelled or chose an entry without a
// port number.
PortId ChoosePort(DeviceHost& host, ModalUi& ui);
