#pragma once

#include <string_view>

// Windows names each device by an instance id, "<enumerator>\<hardware
// id>\<instance>". A USB device with several interfaces (a ZIR device's
// serial port and its mass-storage drive) is "USB\VID_1209&PID_2A5A\KZ0042";
// each of its interfaces is a child "USB\VID_1209&PID_2A5A&MI_00\6&1a2b&0&0000".
// True for the device itself: enumerated by USB and no interface of another.
bool IsUsbDeviceInstanceId(std::string_view instanceId);
