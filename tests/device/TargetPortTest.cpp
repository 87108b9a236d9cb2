#include "device/TargetPort.h"
#include "device/DeviceFixtures.h"
#include "device/TargetProtocol.h"
#include "sim/SimulatedTarget.h"

#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

constexpr auto kArrival = 10s; // only ever reached by a failing test

class TargetPortTest : public ::testing::Test {
protected:
    TempDir dir;
    SimulatedTarget first{dir.Path(), "ZIR A (COM3)", MakeBlock(), Silent()};
    SimulatedTarget second{dir.Path(), "ZIR B (COM7)", MakeBlock(), Silent()};

    static SimulatedTarget::Options Silent()
    {
        SimulatedTarget::Options o;
        o.reply = SimulatedTarget::Reply::Silent;
        return o;
    }

    void SetUp() override { g_txPending = 0; }
};

TEST_F(TargetPortTest, QueuedFrameIsWrittenExactlyOnce)
{
    const Bytes frame(kInfoRequestFrame.begin(), kInfoRequestFrame.end());
    {
        TargetPort link;
        link.OpenPort(first.DevicePath(), kTargetBaud);
        ASSERT_TRUE(link.IsOpen());
        ASSERT_TRUE(link.QueueFrame(frame.data(), static_cast<std::uint16_t>(frame.size())));
        ASSERT_TRUE(first.WaitForReceived(frame.size(), kArrival));
        // The writer clears the slot just after its write, which the target
        // may have read before that.
        const auto end = std::chrono::steady_clock::now() + kArrival;
        while (g_txPending.load() != 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(1ms);
        EXPECT_EQ(g_txPending.load(), 0);
        // One writer sends the frames in turn: a second copy of the first
        // would come before the next frame.
        const Bytes next(kResetFrame.begin(), kResetFrame.end());
        ASSERT_TRUE(link.QueueFrame(next.data(), static_cast<std::uint16_t>(next.size())));
        ASSERT_TRUE(first.WaitForReceived(frame.size() + next.size(), kArrival));
        link.ClosePort();
        Bytes both = frame;
        both.insert(both.end(), next.begin(), next.end());
        EXPECT_EQ(first.Received(), both);
    }
}

TEST(TransmitSlot, QueueFrameFillsTheSlotAndRefusesWhatDoesNotFit)
{
    g_txPending = 0;
    TargetPort link; // never opened: no writer takes the frame
    const Bytes frame(kInfoRequestFrame.begin(), kInfoRequestFrame.end());
    ASSERT_TRUE(link.QueueFrame(frame.data(), 9));
    EXPECT_EQ(g_txPending.load(), 1);
    EXPECT_EQ(g_txLength.load(), 9);
    EXPECT_TRUE(std::equal(frame.begin(), frame.end(), g_txBuffer.begin()));

    // While a frame waits, another would overwrite it under the writer.
    EXPECT_FALSE(link.QueueFrame(kResetFrame.data(), 5));
    EXPECT_EQ(g_txLength.load(), 9);

    g_txPending = 0;
    const Bytes big(kTxCapacity + 1, 0xAB);
    EXPECT_FALSE(link.QueueFrame(big.data(), static_cast<std::uint16_t>(big.size())));
    EXPECT_EQ(g_txPending.load(), 0);
    EXPECT_TRUE(link.QueueFrame(big.data(), kTxCapacity));
    EXPECT_EQ(g_txLength.load(), kTxCapacity);
}

TEST_F(TargetPortTest, SecondLinkGetsItsOwnWriterAndNoFrameCrossesLinks)
{
    {
        TargetPort a;
        a.OpenPort(first.DevicePath(), kTargetBaud);
        a.QueueFrame(kInfoRequestFrame.data(), kInfoRequestFrame.size());
        ASSERT_TRUE(first.WaitForReceived(kInfoRequestFrame.size(), kArrival));
        a.ClosePort();
        // Queued on a closed link: it has no port to go to.
        a.QueueFrame(kResetFrame.data(), kResetFrame.size());
    }
    {
        // The first link and its writer are gone: nothing of theirs can come
        // after b's frame.
        TargetPort b;
        b.OpenPort(second.DevicePath(), kTargetBaud);
        b.QueueFrame(kResetFrame.data(), kResetFrame.size());
        ASSERT_TRUE(second.WaitForReceived(kResetFrame.size(), kArrival));
    }
    EXPECT_EQ(first.Received(), Bytes(kInfoRequestFrame.begin(), kInfoRequestFrame.end()));
    EXPECT_EQ(second.Received(), Bytes(kResetFrame.begin(), kResetFrame.end()));
}

TEST_F(TargetPortTest, FrameWhoseWriteFailedIsDroppedNotSentLater)
{
    {
        TargetPort dead;
        dead.OpenPort(dir.Path() / "no-such-device", kTargetBaud);
        EXPECT_FALSE(dead.IsOpen());
        dead.QueueFrame(kInfoRequestFrame.data(), kInfoRequestFrame.size());
        const auto deadline = std::chrono::steady_clock::now() + kArrival;
        while (g_txPending.load() == 1 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        EXPECT_EQ(g_txPending.load(), 0); // the writer failed, survived and let go of the frame
    }
    // A frame still held would be sent by the next writer first, and would
    // keep the slot from taking another.
    TargetPort next;
    next.OpenPort(first.DevicePath(), kTargetBaud);
    ASSERT_TRUE(next.QueueFrame(kResetFrame.data(), kResetFrame.size()));
    ASSERT_TRUE(first.WaitForReceived(kResetFrame.size(), kArrival));
    next.ClosePort();
    EXPECT_EQ(first.Received(), Bytes(kResetFrame.begin(), kResetFrame.end()));
}

TEST_F(TargetPortTest, ReadAvailableTellsClosedEmptyAndWhatArrived)
{
    std::uint8_t buffer[1000];
    TargetPort link;
    EXPECT_EQ(link.ReadAvailable(buffer, sizeof buffer), -2); // never opened

    link.OpenPort(first.DevicePath(), kTargetBaud);
    EXPECT_EQ(link.ReadAvailable(buffer, sizeof buffer), 0);

    first.Send({1, 2, 3, 4, 5});
    std::int32_t n = 0;
    const auto deadline = std::chrono::steady_clock::now() + kArrival;
    while (n == 0 && std::chrono::steady_clock::now() < deadline)
        n = link.ReadAvailable(buffer, sizeof buffer);
    EXPECT_EQ(n, 5);
    EXPECT_EQ(Bytes(buffer, buffer + 5), (Bytes{1, 2, 3, 4, 5}));

    link.ClosePort();
    EXPECT_EQ(link.ReadAvailable(buffer, sizeof buffer), -2);
}

// A line that stopped taking data, with the writer waiting for room to send
// a frame: closing the link does not wait out the writer's stall.
TEST(TargetPortStalled, ClosingALinkWhoseLineTakesNothingReturnsAtOnce)
{
    const Pty pty;
    g_txPending = 0;
    TargetPort link;
    link.OpenPort(pty.SlavePath(), kTargetBaud);
    ASSERT_TRUE(link.IsOpen());
    ASSERT_TRUE(StopOutput(pty.SlavePath()));
    ASSERT_TRUE(link.QueueFrame(kInfoRequestFrame.data(), kInfoRequestFrame.size()));
    // The writer takes the frame within its poll interval and then waits.
    std::this_thread::sleep_for(20ms);
    ASSERT_EQ(g_txPending.load(), 1) << "the frame went out on a full line";

    const auto start = std::chrono::steady_clock::now();
    link.ClosePort();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_FALSE(link.IsOpen());
    EXPECT_EQ(g_txPending.load(), 0);
}

TEST_F(TargetPortTest, PortThatCannotBeSetUpLeavesTheLinkClosed)
{
    // A missing device fails at the open; a file that is no terminal opens
    // and then fails at the claim, which must close it again.
    const std::string cases[] = {(dir.Path() / "ports" / "gone").string(), "/dev/null"};
    for (const std::string& path : cases) {
        SCOPED_TRACE(path);
        std::uint8_t buffer[16];
        TargetPort link;
        EXPECT_NO_THROW(link.OpenPort(path, kTargetBaud));
        EXPECT_FALSE(link.IsOpen());
        EXPECT_EQ(link.ReadAvailable(buffer, sizeof buffer), -2);
    }
}

} // namespace
