#pragma once

#include "device/SerialException.h"
#include "device/SerialPort.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <thread>

// The transmit slot: a frame handed from the link's owner to its writer
// thread. QueueFrame fills length and bytes, then raises g_txPending with a
// release; the writer tests it with an acquire, writes, and lowers it.
inline constexpr std::uint16_t kTxCapacity = 1200;
extern std::atomic<std::uint8_t> g_txPending;
extern std::atomic<std::uint16_t> g_txLength;
extern std::array<std::uint8_t, kTxCapacity> g_txBuffer;
extern std::atomic<std::uint8_t> g_txStop;

// A short-lived link to a running target: opened with the target's line
// settings, reads only what has already arrived, and a writer thread that
// sends the queued frame. At most one link exists at a time.
class TargetPort {
public:
    TargetPort() = default;
    ~TargetPort();
    TargetPort(const TargetPort&) = delete;
    TargetPort& operator=(const TargetPort&) = delete;

    // Never raises; a port that cannot be opened or set up leaves the link
    // closed. The writer runs afterwards either way.
    void OpenPort(const PortId& port, std::uint32_t baud);
    // Ends the writer, then closes the port; a frame still pending is dropped.
    void ClosePort();
    // -2 when closed or failed, 0 when nothing has arrived, else bytes read.
    std::int32_t ReadAvailable(void* buffer, std::int32_t size);
    // False (and nothing queued) for a frame above kTxCapacity bytes or while
    // another frame is still pending.
    bool QueueFrame(const void* bytes, std::uint16_t length);

    bool IsOpen() const { return m_port.IsOpen(); }
    // Why the port of the last OpenPort could not be used; none when it opened.
    const std::optional<CSerialException>& OpenFailure() const { return m_openFailure; }
    // For measurements: the writer thread while it runs.
    std::thread::native_handle_type WriterHandle() { return m_writer.native_handle(); }

private:
    static int WriterLoop(TargetPort& link);
    void StopWriter();

    CSerialPort m_port;
    std::optional<CSerialException> m_openFailure;
    std::thread m_writer;
};
