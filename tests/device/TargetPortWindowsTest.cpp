#include "device/TargetPort.h"
#include "device/TargetProtocol.h"
#include "firmware/TargetFamily.h"
#include "support/SerialPeer.h"

#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

const VersionInfo kOld{"old", "old", "old"};
// Vectors, so that the frames compare directly with what a peer recorded or a link read.
const Bytes kInfoRequest(kInfoRequestFrame.begin(), kInfoRequestFrame.end());
const Bytes kReset(kResetFrame.begin(), kResetFrame.end());

Bytes Joined(Bytes first, const Bytes& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Everything the link reads until `count` bytes came or ten seconds passed.
Bytes ReadUntil(TargetPort& link, std::size_t count)
{
    // May hold more than `count` bytes, since a read is taken whole. The callers compare for
    // equality, so a surplus fails the test instead of being cut off.
    Bytes got;
    std::uint8_t buffer[256];
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
        const std::int32_t n = link.ReadAvailable(buffer, sizeof buffer);
        // A closed link reads as -2; inserting that would make a range that ends before it starts.
        if (n < 0)
            break;
        got.insert(got.end(), buffer, buffer + n);
        if (n == 0)
            std::this_thread::sleep_for(2ms);
    }
    return got;
}

class TargetOnCom : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_txPending = 0;
        g_kz1Target = false;
    }

    std::unique_ptr<DeviceHost> host = MakeSystemHost();
    // Starts as a value no peer reports, so a failed query that still wrote to it shows.
    VersionInfo info = kOld;
};

TEST_F(TargetOnCom, QueryAsksOnceAndTakesOnlyAWholeAnswer)
{
    struct Case {
        const char* name;
        PortId port;
        bool answered;
    };
    const Case cases[] = {
        {"target", SerialPeer::kTarget, true},
        {"silent", SerialPeer::kSilent, false},
        // Its own request coming back is no answer.
        {"echo", SerialPeer::kEcho, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The answer is read once, 100 ms after the request, as a device
        // answers at once; a peer process that a loaded machine holds back
        // longer is asked again, each question seen whole and once.
        bool answered = false;
        for (int attempt = 0; attempt < 5; ++attempt) {
            info = kOld;
            const SerialPeer::ReceivedFrom device(c.port);
            answered = QueryTargetInfo(*host, c.port, info);
            ASSERT_TRUE(device.WaitFor(kInfoRequest.size()));
            EXPECT_EQ(device.Bytes(), kInfoRequest);
            if (answered || !c.answered)
                break;
        }
        EXPECT_EQ(answered, c.answered);
        EXPECT_EQ(info, c.answered ? SerialPeer::kTargetInfo : kOld);
    }
    EXPECT_FALSE(g_kz1Target);
}

TEST_F(TargetOnCom, PortsThatCannotBeUsedAnswerNothing)
{
    // One is missing; the other opens and refuses the line settings.
    for (const PortId& port : {SerialPeer::kMissing, SerialPeer::kNoTerminal}) {
        SCOPED_TRACE(port);
        EXPECT_FALSE(QueryTargetInfo(*host, port, info));
        EXPECT_EQ(info, kOld);
        TargetPort link;
        link.OpenPort(port, kTargetBaud);
        EXPECT_FALSE(link.IsOpen());
    }
}

TEST_F(TargetOnCom, ResetSendsTheResetFrameOnly)
{
    const SerialPeer::ReceivedFrom device(SerialPeer::kSilent);
    ResetTarget(*host, SerialPeer::kSilent);
    ASSERT_TRUE(device.WaitFor(kReset.size()));
    EXPECT_EQ(device.Bytes(), kReset);
}

TEST_F(TargetOnCom, QueuedFramesGoOutOnceAndInOrder)
{
    // The echo peer sends back what it gets, so each frame read below has gone out and returned.
    const SerialPeer::ReceivedFrom echo(SerialPeer::kEcho);
    TargetPort link;
    link.OpenPort(SerialPeer::kEcho, kTargetBaud);
    ASSERT_TRUE(link.IsOpen());
    std::uint8_t buffer[16];
    EXPECT_EQ(link.ReadAvailable(buffer, sizeof buffer), 0); // nothing yet, and no wait for it

    ASSERT_TRUE(link.QueueFrame(kInfoRequest.data(), static_cast<std::uint16_t>(kInfoRequest.size())));
    EXPECT_EQ(ReadUntil(link, kInfoRequest.size()), kInfoRequest);
    ASSERT_TRUE(link.QueueFrame(kReset.data(), static_cast<std::uint16_t>(kReset.size())));
    EXPECT_EQ(ReadUntil(link, kReset.size()), kReset);
    link.ClosePort();
    EXPECT_EQ(link.ReadAvailable(buffer, sizeof buffer), -2);
    EXPECT_EQ(echo.Bytes(), Joined(kInfoRequest, kReset));
}

TEST_F(TargetOnCom, FrameForALinkThatDidNotOpenIsDroppedNotSentLater)
{
    {
        TargetPort dead;
        dead.OpenPort(SerialPeer::kMissing, kTargetBaud);
        EXPECT_FALSE(dead.IsOpen());
        dead.QueueFrame(kInfoRequest.data(), static_cast<std::uint16_t>(kInfoRequest.size()));
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        // A link that failed to open still has to empty the slot. The slot is global and outlives
        // the link, so a frame left in it would block or precede later ones.
        while (g_txPending.load() == 1 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        EXPECT_EQ(g_txPending.load(), 0);
    }
    const SerialPeer::ReceivedFrom device(SerialPeer::kSilent);
    ResetTarget(*host, SerialPeer::kSilent);
    ASSERT_TRUE(device.WaitFor(kReset.size()));
    std::this_thread::sleep_for(20ms); // room for a stray second frame to show
    EXPECT_EQ(device.Bytes(), kReset);
}

} // namespace
