#include "device/TargetPort.h"

#include "device/SerialException.h"

#include <chrono>
#include <cstring>
#include <new>
#include <system_error>

std::atomic<std::uint8_t> g_txPending{0};
std::atomic<std::uint16_t> g_txLength{0};
std::array<std::uint8_t, kTxCapacity> g_txBuffer{};
std::atomic<std::uint8_t> g_txStop{0};

namespace {

// The writer's poll interval: a real pause, not a wait of the program, so it
// does not go through the host's clock.
constexpr auto kWriterPoll = std::chrono::milliseconds(1);

void DropPendingFrame()
{
    g_txPending.store(0, std::memory_order_release);
}

} // namespace

TargetPort::~TargetPort()
{
    StopWriter();
}

void TargetPort::OpenPort(const PortId& port, std::uint32_t baud)
{
    m_openFailure.reset();
    try {
        m_port.Open(port, baud, SerialParity::kNone, 8, SerialStopBits::kOne, SerialFlow::kNone, false);
        m_port.Purge(SerialPurge::kTxAbort | SerialPurge::kRxAbort | SerialPurge::kTxClear | SerialPurge::kRxClear);
        m_port.SetImmediateReads();
        m_port.PurgeInput();
        m_port.Flush();
        m_port.RaiseDtr();
    } catch (const CSerialException& e) {
        m_openFailure = e;
        try {
            m_port.LowerDtr();
        } catch (const CSerialException&) {
        }
        m_port.Close();
    }
    if (!m_writer.joinable()) {
        // A frame queued before this link had a writer belongs to no open
        // link; it must not go out on this one.
        DropPendingFrame();
        g_txStop.store(0, std::memory_order_release);
        try {
            m_writer = std::thread(WriterLoop, std::ref(*this));
        } catch (const std::system_error&) {
            // Without a writer no frame would ever leave: the link stays
            // closed, and its caller sees a port that did not open.
            m_port.Close();
        } catch (const std::bad_alloc&) {
            m_port.Close();
        }
    }
}

void TargetPort::ClosePort()
{
    // The writer may be inside a write on this port; closing under it could
    // hand its descriptor to another file.
    StopWriter();
    m_port.Close();
}

std::int32_t TargetPort::ReadAvailable(void* buffer, std::int32_t size)
{
    if (!m_port.IsOpen() || size < 0)
        return -2;
    try {
        SerialStatus status;
        m_port.QueryStatus(status);
        if (status.cbInQue == 0)
            return 0;
        return static_cast<std::int32_t>(m_port.Read(buffer, static_cast<std::uint32_t>(size)));
    } catch (const CSerialException&) {
        return -2;
    }
}

bool TargetPort::QueueFrame(const void* bytes, std::uint16_t length)
{
    if (length > kTxCapacity || g_txPending.load(std::memory_order_acquire) == 1)
        return false;
    std::memcpy(g_txBuffer.data(), bytes, length);
    g_txLength.store(length, std::memory_order_relaxed);
    g_txPending.store(1, std::memory_order_release);
    return true;
}

int TargetPort::WriterLoop(TargetPort& link)
{
    for (;;) {
        if (g_txPending.load(std::memory_order_acquire) == 1) {
            try {
                link.m_port.Write(g_txBuffer.data(), g_txLength.load(std::memory_order_relaxed));
            } catch (const CSerialException&) {
                // The caller learns of it only by the missing answer; the
                // frame is dropped, never kept for another link.
            }
            DropPendingFrame();
        }
        std::this_thread::sleep_for(kWriterPoll);
        if (g_txStop.load(std::memory_order_acquire) == 1)
            return 0;
    }
}

void TargetPort::StopWriter()
{
    g_txStop.store(1, std::memory_order_release);
    // The frame's wait is over: a writer still waiting for room on a line
    // that takes nothing would otherwise hold the join for its whole stall.
    m_port.CancelWrite();
    // Cannot deadlock: the writer waits on nothing of this thread, and a
    // cancelled write ends within one slice of its wait.
    if (m_writer.joinable())
        m_writer.join();
    // Whatever the writer did not take was queued for this link only.
    DropPendingFrame();
}
