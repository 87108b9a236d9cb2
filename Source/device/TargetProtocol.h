#pragma once

#include "firmware/VersionInfo.h"
#include "host/DeviceHost.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The two command frames a running target understands, byte for byte.
inline constexpr std::array<std::uint8_t, 9> kInfoRequestFrame{0x55, 0x57, 0x05, 0x00, 0x00, 0x40, 0x00, 0x00, 0x40};
inline constexpr std::array<std::uint8_t, 5> kResetFrame{0x55, 0x45, 0x01, 0x00, 0x01};
inline constexpr std::size_t kInfoAnswerSize = 73; // "UWE", six bytes, the 64-byte block
inline constexpr std::uint32_t kTargetBaud = 921600;

// What the target on a port answered to the information request.
struct TargetInfoAnswer {
    bool answered = false; // a block with the right magic came
    VersionInfo info;      // what that block describes, when answered
    bool kz1 = false;      // a block with the KZ1 marker came, whatever its magic
};

// Asks the target on port for the block of its installed firmware and tells
// what came, the KZ1 marker included; no state of the process changes, so
// that a device listed beside another marks nothing for the other's upgrade.
// Never raises. portTrouble, when given, receives a log line naming the
// port, why it could not be used and what to do, or stays empty when the
// port opened.
TargetInfoAnswer AskTargetInfo(DeviceHost& host, const PortId& port, std::string* portTrouble = nullptr);

// The window program's query: AskTargetInfo, then info describes the block
// when one with the right magic came (true), and g_kz1Target is set for a
// block with the KZ1 marker, whatever its magic.
bool QueryTargetInfo(DeviceHost& host, const PortId& port, VersionInfo& info, std::string* portTrouble = nullptr);

// Tells the target on port to restart into its bootloader. Nothing is read
// back; a port without a device ends the same way.
void ResetTarget(DeviceHost& host, const PortId& port);

// Asks the first of the target's listed ports; false when none is listed.
bool ProbeTarget(DeviceHost& host, VersionInfo& info);

// The target's ports listed now, in the host's order.
std::vector<PortId> ListTargetPorts(DeviceHost& host);

enum class TargetAnswer {
    None,      // no new port, or none of them answers
    Answered,  // the one new port answers
    Ambiguous, // several new ports, and one of them answers: whose is it?
};

// Asks the target's ports that are listed now but not among `known`. A
// device's port goes when it restarts into its bootloader and comes back
// with its application, so the device upgraded since `known` was taken is
// the one behind a new port; ports of other devices on the bench are never
// asked. Enumerates once.
TargetAnswer ProbeNewTarget(DeviceHost& host, const std::vector<PortId>& known, VersionInfo& info);

// The same for ports the caller listed itself.
TargetAnswer AskNewTargets(DeviceHost& host, const std::vector<PortId>& listed, const std::vector<PortId>& known,
                           VersionInfo& info);
