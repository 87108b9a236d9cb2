#pragma once

#include "firmware/VersionInfo.h"
#include "host/DeviceHost.h"

#include <chrono>
#include <cstdint>
#include <vector>

// The devices that tests/wine/serial-peer plays behind COM ports, for tests
// registered with SERIAL_PEER.
namespace SerialPeer {

inline const PortId kTarget = "5";     // answers the information request
inline const PortId kSilent = "6";     // takes everything, answers nothing
inline const PortId kEcho = "7";       // sends every byte back
inline const PortId kNoTerminal = "8"; // /dev/null: opens, takes no settings
inline const PortId kMissing = "9";    // no such port

// What the target's block tells.
inline const VersionInfo kTargetInfo{"3.1.0.9", "0x5A5A", "Jul  4 2025 18:05:42"};

// Every byte `port` received so far.
std::vector<std::uint8_t> Received(const PortId& port);

// Waits in short polls until `port` received at least `count` bytes or
// `limit` passed; true when they came.
bool WaitForReceived(const PortId& port, std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10));

} // namespace SerialPeer
