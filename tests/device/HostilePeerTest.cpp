// Serial peers that do not behave: noise by the megabyte, an answer spread
// over reads, a device that vanishes while the link is open. The query must
// end after its attempts, take an answer only from one read that holds it
// whole, and the link must come down without waiting on the peer.
#include "device/DeviceFixtures.h"
#include "device/TargetPort.h"
#include "device/TargetProtocol.h"
#include "firmware/TargetFamily.h"
#include "sim/SimulatedTarget.h"
#include "support/RecordingHost.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iterator>
#include <random>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

const VersionInfo kOld{"old", "old", "old"};
const VersionInfo kInstalled{"1.2.0.7", "0xBEEF", "Mar 14 2024 09:26:53"};
constexpr auto kArrival = 10s;          // only ever reached by a failing test
constexpr std::size_t kReadSize = 1000; // one read of the query

Bytes Answer(const FirmwareInfoBlock& block = MakeBlock())
{
    // Sized up front: g++ 12 at -O3 misreads an insert that grows a
    // nine-byte vector as a write past its end.
    const std::uint8_t head[] = {'U', 'W', 'E', 0x00, 0x00, 0x40, 0x00, 0x00, 0x40};
    Bytes a(sizeof head + block.bytes.size());
    std::copy(std::begin(head), std::end(head), a.begin());
    std::copy(block.bytes.begin(), block.bytes.end(), a.begin() + sizeof head);
    return a;
}

// Bytes no read could take for an answer: none of them is 'U'.
Bytes Noise(std::size_t count, std::uint32_t seed = 7)
{
    std::mt19937 random(seed);
    Bytes b(count);
    for (auto& x : b) {
        x = static_cast<std::uint8_t>(random());
        if (x == 'U')
            x = 0;
    }
    return b;
}

Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// A descriptor on the terminal's PC end, opened before the link claims it,
// to see how many bytes wait for the program.
class QueueWatch {
public:
    explicit QueueWatch(const std::string& path) : m_fd(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC))
    {
        if (m_fd < 0)
            throw std::runtime_error("open " + path);
    }
    ~QueueWatch() { close(m_fd); }
    QueueWatch(const QueueWatch&) = delete;
    QueueWatch& operator=(const QueueWatch&) = delete;

    std::size_t Waiting() const
    {
        int n = 0;
        ioctl(m_fd, FIONREAD, &n);
        return static_cast<std::size_t>(n);
    }
    bool WaitUntilWaiting(std::size_t count) const
    {
        const auto deadline = Clock::now() + kArrival;
        while (Waiting() < count && Clock::now() < deadline)
            std::this_thread::yield();
        return Waiting() == count;
    }

private:
    int m_fd;
};

// The device answers with bytes of the test's choosing, all of them waiting
// when the program's wait ends; the reads then split them at 1000 bytes.
class SplitAnswerTest : public ::testing::Test {
protected:
    TempDir dir;
    SimulatedTarget target{dir.Path(), "ZIR Virtual Port (COM5)", MakeBlock(), Silent()};
    QueueWatch queue{target.DevicePath()};
    RecordingHost host;
    VersionInfo info = kOld;

    static SimulatedTarget::Options Silent()
    {
        SimulatedTarget::Options o;
        o.reply = SimulatedTarget::Reply::Silent;
        return o;
    }

    void SetUp() override { g_kz1Target = false; }

    bool QueryWithReply(const Bytes& reply)
    {
        bool requested = false;
        bool landed = false;
        std::size_t waiting = 0;
        // Counted before the query: its request may reach the device before
        // the program's wait begins.
        const std::size_t request = target.Received().size() + kInfoRequestFrame.size();
        host.OnSleep([&](std::chrono::milliseconds) {
            requested = target.WaitForReceived(request, kArrival);
            if (!requested)
                return;
            target.Send(reply);
            landed = queue.WaitUntilWaiting(reply.size());
            waiting = queue.Waiting();
        });
        const bool answered = QueryTargetInfo(host, target.DevicePath(), info);
        EXPECT_TRUE(requested) << "the request never reached the device";
        EXPECT_TRUE(landed) << "the reply was not all waiting when the reads began: " << waiting << " of "
                            << reply.size() << " bytes";
        return answered;
    }
};

TEST_F(SplitAnswerTest, AnAnswerCountsOnlyWhenOneReadBringsItWhole)
{
    Bytes staleBlock = Answer();
    staleBlock[0] = 'X'; // a whole answer but for its mark
    staleBlock.resize(kReadSize, 0);
    const Bytes answer = Answer();
    const Bytes head(answer.begin(), answer.begin() + 40), tail(answer.begin() + 40, answer.end());

    struct Case {
        const char* name;
        Bytes reply;
        bool answered;
    };
    const Case cases[] = {
        {"a read of noise, then the answer beginning the next read", Join({Noise(kReadSize), answer}), true},
        {"three reads of noise, then the answer", Join({Noise(3 * kReadSize), answer}), true},
        {"the answer one byte before a read ends", Join({Noise(kReadSize - 1), answer}), false},
        {"the answer's head ending one read, its tail the next", Join({Noise(kReadSize - 40), head, tail}), false},
        {"only the mark in a read, the block left over from the read before", Join({staleBlock, {'U', 'W', 'E'}}),
         false},
        {"the mark and one byte short of the block", Bytes(answer.begin(), answer.end() - 1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        info = kOld;
        EXPECT_EQ(QueryWithReply(c.reply), c.answered);
        EXPECT_EQ(info, c.answered ? kInstalled : kOld);
        EXPECT_FALSE(g_kz1Target.load());
    }
    EXPECT_EQ(host.Sleeps(), std::vector<long long>(std::size(cases), 100));
}

// A peer that writes noise as fast as the terminal takes it, while the
// program queries it again and again: every query ends after its reads with
// nothing taken.
TEST(HostilePeer, FloodOfMegabytesOfNoiseNeverPassesForAnAnswer)
{
    constexpr std::size_t kFlood = 2u << 20;
    constexpr int kMaxQueries = 5000;
    Pty pty;
    fcntl(pty.Master(), F_SETFL, fcntl(pty.Master(), F_GETFL) | O_NONBLOCK);
    std::atomic<bool> stop{false};
    std::atomic<std::size_t> flooded{0};
    std::thread flooder([&] {
        const Bytes noise = Noise(4096, 11);
        std::uint8_t sink[4096];
        while (!stop) {
            const ssize_t n = write(pty.Master(), noise.data(), noise.size());
            if (n > 0)
                flooded += static_cast<std::size_t>(n);
            // The program's requests are taken too, so its writes never stall.
            const ssize_t r = read(pty.Master(), sink, sizeof sink);
            if (n <= 0 && r <= 0) {
                pollfd p{pty.Master(), POLLIN | POLLOUT, 0};
                poll(&p, 1, 1);
            }
        }
    });

    g_kz1Target = false;
    RecordingHost host;
    VersionInfo info = kOld;
    int queries = 0, answered = 0;
    while (flooded < kFlood && queries < kMaxQueries) {
        answered += QueryTargetInfo(host, pty.SlavePath(), info) ? 1 : 0;
        ++queries;
    }
    stop = true;
    flooder.join();

    EXPECT_GE(flooded.load(), kFlood) << "after " << queries << " queries";
    EXPECT_EQ(answered, 0);
    EXPECT_EQ(info, kOld);
    EXPECT_FALSE(g_kz1Target.load());
    EXPECT_EQ(host.Sleeps(), std::vector<long long>(static_cast<std::size_t>(queries), 100));
}

// The device drops off the bus while the program's link is open: before a
// byte of the answer, or part-way through it.
TEST(HostilePeer, DeviceVanishingWhileTheLinkIsOpenEndsTheQueryQuietly)
{
    for (const std::size_t sentBeforeVanishing : {std::size_t{0}, std::size_t{9}, kInfoAnswerSize - 1}) {
        SCOPED_TRACE(sentBeforeVanishing);
        TempDir dir;
        SimulatedTarget::Options o;
        o.reply = SimulatedTarget::Reply::HangUpMidAnswer;
        o.partLength = sentBeforeVanishing;
        SimulatedTarget target(dir.Path(), "ZIR Virtual Port (COM5)", MakeBlock(), o);
        RecordingHost host;
        // The device is gone by the time the program reads.
        host.OnSleep([&](std::chrono::milliseconds) {
            const auto deadline = Clock::now() + kArrival;
            while (target.IsRunning() && Clock::now() < deadline)
                std::this_thread::yield();
        });
        VersionInfo info = kOld;
        g_kz1Target = false;
        EXPECT_FALSE(QueryTargetInfo(host, target.DevicePath(), info));
        EXPECT_FALSE(target.IsRunning());
        EXPECT_EQ(info, kOld);
        EXPECT_FALSE(g_kz1Target.load());
    }
}

// The writer checks its stop flag after every pause and never waits on the
// peer: a link whose device vanished with a frame still queued comes down at
// once, drops the frame, and the next link starts clean.
TEST(HostilePeer, LinkToAVanishedDeviceComesDownWithoutWaitingOnIt)
{
    TempDir dir;
    SimulatedTarget::Options o;
    o.reply = SimulatedTarget::Reply::HangUpMidAnswer;
    o.partLength = 0;
    SimulatedTarget gone(dir.Path(), "ZIR A (COM3)", MakeBlock(), o);
    SimulatedTarget next(dir.Path(), "ZIR B (COM7)", MakeBlock());
    g_txPending = 0;

    auto link = std::make_unique<TargetPort>();
    link->OpenPort(gone.DevicePath(), kTargetBaud);
    ASSERT_TRUE(link->IsOpen());
    ASSERT_TRUE(link->QueueFrame(kInfoRequestFrame.data(), kInfoRequestFrame.size()));
    // The device hangs up as soon as the request arrives, which can be
    // before the writer has let go of the slot.
    const auto deadline = Clock::now() + kArrival;
    while ((gone.IsRunning() || g_txPending.load() == 1) && Clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_FALSE(gone.IsRunning());
    ASSERT_EQ(g_txPending.load(), 0) << "the request was never written";

    // A frame for a device that is no longer there: the write fails at once.
    EXPECT_TRUE(link->QueueFrame(kResetFrame.data(), kResetFrame.size()));
    std::uint8_t buffer[kReadSize];
    EXPECT_LE(link->ReadAvailable(buffer, sizeof buffer), 0);
    const auto before = Clock::now();
    link.reset();
    // A generous bound on what is at most one pause of 1 ms and a failing write.
    EXPECT_LT(Clock::now() - before, 1s);
    EXPECT_EQ(g_txPending.load(), 0);

    QueueWatch answer(next.DevicePath());
    RecordingHost host;
    host.OnSleep([&](std::chrono::milliseconds) { answer.WaitUntilWaiting(kInfoAnswerSize); });
    VersionInfo info = kOld;
    EXPECT_TRUE(QueryTargetInfo(host, next.DevicePath(), info));
    EXPECT_EQ(next.Received(), Bytes(kInfoRequestFrame.begin(), kInfoRequestFrame.end()));
    EXPECT_EQ(gone.ResetCount(), 0);
}

} // namespace
