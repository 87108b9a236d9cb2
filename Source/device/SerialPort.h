#pragma once

#include "host/DeviceHost.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

// Line setting codes taken by CSerialPort::Open.
namespace SerialParity {
inline constexpr int kEven = 0;
inline constexpr int kMark = 1;
inline constexpr int kNone = 2;
inline constexpr int kOdd = 3;
inline constexpr int kSpace = 4;
} // namespace SerialParity

namespace SerialStopBits {
inline constexpr int kOne = 0;
inline constexpr int kOneAndHalf = 1;
inline constexpr int kTwo = 2;
} // namespace SerialStopBits

namespace SerialFlow {
inline constexpr int kNone = 0;
inline constexpr int kCtsRts = 1;
inline constexpr int kCtsDtr = 2;
inline constexpr int kDsrRts = 3;
inline constexpr int kDsrDtr = 4;
inline constexpr int kXonXoff = 5;
} // namespace SerialFlow

// Purge flags, with the platform's values.
namespace SerialPurge {
inline constexpr unsigned kTxAbort = 0x01;
inline constexpr unsigned kRxAbort = 0x02;
inline constexpr unsigned kTxClear = 0x04;
inline constexpr unsigned kRxClear = 0x08;
} // namespace SerialPurge

struct SerialStatus {
    std::uint32_t cbInQue = 0; // bytes waiting in the receive queue
};

// The port as the user knows it: the device path on POSIX, "COM5" on Windows.
std::string PortDisplayName(const PortId& port);

// One serial port of the platform. Every failed platform call raises
// CSerialException; Close never raises. Nothing tests first whether the port
// is open: on a closed port the platform call fails and the operation raises.
class CSerialPort {
public:
    CSerialPort();
    virtual ~CSerialPort();
    CSerialPort(const CSerialPort&) = delete;
    CSerialPort& operator=(const CSerialPort&) = delete;

    // A port left open is closed first. When a step after the opening
    // itself raises, the port stays open and the caller closes it. A port
    // another program has open is not shared: it raises with that program's
    // code for "in use" and, where the system tells, the programs holding
    // it; the port stays closed.
    void Open(const PortId& port, std::uint32_t baud, int parity, std::uint8_t dataBits, int stopBits, int flowControl,
              bool overlapped);
    // Output the line has not taken yet is discarded first: a USB port that
    // stopped taking data would otherwise hold the close for up to 30 s.
    void Close() noexcept;
    bool IsOpen() const;

    std::uint32_t Read(void* buffer, std::uint32_t count);
    std::uint32_t Write(const void* buffer, std::uint32_t count);
    void QueryStatus(SerialStatus& status);
    void Purge(unsigned flags);
    void PurgeInput();
    void Flush();
    // From another thread while one writes: a write waiting for room on the
    // line raises (ECANCELED) at once, and what the line has not taken yet is
    // dropped. Until the next Open. Never raises.
    void CancelWrite() noexcept;
    void RaiseDtr();
    void LowerDtr();
    // Reads return at once with what has arrived, up to the count asked for.
    void SetImmediateReads();

private:
    // The platform's own handle of the open port, and what it keeps beside
    // it (on POSIX the settings found at opening, restored on closing).
    struct Platform;

    std::unique_ptr<Platform> m_platform;
    bool m_overlapped = false;
    std::atomic<bool> m_writeCancelled{false};
};
