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

// What one port receives from the moment this is made on; the peer keeps
// all a port received during the run, across tests.
class ReceivedFrom {
public:
    explicit ReceivedFrom(PortId port);

    std::vector<std::uint8_t> Bytes() const;
    // Waits in short polls until at least `count` bytes came or `limit`
    // passed; true when they came.
    bool WaitFor(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

private:
    std::vector<std::uint8_t> All() const;

    PortId m_port;
    std::size_t m_before;
};

} // namespace SerialPeer
