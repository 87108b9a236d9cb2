#pragma once

#include "host/DeviceHost.h"

class ModalUi;

// Lets the user choose one of the target's ports. Empty when there is none
// (no window is shown then) or the user cancelled.
PortId ChoosePort(DeviceHost& host, ModalUi& ui);
