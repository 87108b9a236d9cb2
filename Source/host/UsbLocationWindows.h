#pragma once

#include <string>

// Where a device hangs on the USB tree, on Windows: the location path of the
// nearest USB device at or above a device node (SetupAPI's location paths,
// "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)", or its instance id where the
// system gives none). A ZIR device's COM port and its drive's disk are
// children of the same USB device, so the same text pairs them. Empty when
// no USB device is above the node.
std::string UsbLocationOfDeviceNode(unsigned long devNode);

// The same for the disk that holds the volume of drive `letter`.
std::string UsbLocationOfDriveLetter(char letter);
