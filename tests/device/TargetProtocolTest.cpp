/*
 * Runs the info query, the reset and the two probes against simulated devices that answer well,
 * badly, late or not at all. The simulated host and its targets share one temporary directory, so
 * creating a target makes its port appear in the host's list and a reset makes it vanish. Tests
 * without a device use a recording host, whose list of sleeps tells whether a query was made,
 * because a query waits 100 ms even when the port cannot be opened. The caller's info starts as
 * kOld, and a failed query has to leave it so.
 */
#include "device/TargetProtocol.h"
#include "device/DeviceFixtures.h"
#include "firmware/TargetFamily.h"
#include "sim/SimulatedHost.h"
#include "sim/SimulatedTarget.h"
#include "support/RecordingHost.h"

#include <atomic>
#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Reply = SimulatedTarget::Reply;

const VersionInfo kOld{"old", "old", "old"};
// What a target built with a plain MakeBlock() reports; the two have to change together.
const VersionInfo kInstalled{"1.2.0.7", "0xBEEF", "Mar 14 2024 09:26:53"};

// The target answers within microseconds; the program's 100 ms wait lasts
// 300 ms of real time, so the answer is there when the reads begin even on a
// loaded machine.
class TargetProtocolTest : public ::testing::Test {
protected:
    // Declared before the host, which is built from its path: members are constructed in this
    // order.
    TempDir dir;
    SimulatedHost host{dir.Path(), 1.0, std::chrono::milliseconds(300)};
    VersionInfo info = kOld;

    // A query sets this mark but does not clear it, so one test's KZ1 would leak into the next.
    void SetUp() override { g_kz1Target = false; }

    static SimulatedTarget::Options With(Reply reply, bool kz1 = false, std::size_t partLength = 40)
    {
        SimulatedTarget::Options o;
        o.reply = reply;
        o.kz1Marker = kz1;
        o.partLength = partLength;
        // With a wait of 300 ms, a late answer comes about 700 ms after the reads have begun.
        o.lateBy = std::chrono::seconds(1); // well after the wait has ended
        return o;
    }
};

TEST_F(TargetProtocolTest, QueryReadsTheBlockOfEachAnswerVariant)
{
    // `answered` and `kz1` are separate results: an answer with the wrong magic is refused, yet
    // its KZ1 marker still counts.
    struct Case {
        const char* name;
        SimulatedTarget::Options options;
        bool answered;
        bool kz1;
    };
    // The short answers test the edges: 72 bytes is one less than the whole 73, and 9 bytes is the
    // header with nothing after it. Neither may be taken in part.
    const Case cases[] = {
        {"whole answer", With(Reply::Normal), true, false},
        {"whole answer of a KZ1", With(Reply::Normal, true), true, true},
        {"wrong magic of a KZ1", With(Reply::WrongMagic, true), false, true},
        {"wrong magic", With(Reply::WrongMagic), false, false},
        {"stray byte first", With(Reply::StrayByte), false, false},
        {"silent", With(Reply::Silent), false, false},
        {"late", With(Reply::Late), false, false},
        {"short by one byte", With(Reply::Short, false, 72), false, false},
        {"header only", With(Reply::Short, false, 9), false, false},
        {"hangs up mid-answer", With(Reply::HangUpMidAnswer, false, 40), false, false},
    };
    // Each answer is asked for as the console program asks, with the KZ1
    // marker in the answer and the process's mark left alone, and as the
    // window program asks, which sets that mark; a device of its own for
    // each, so that a late answer to one never reaches the other.
    const Bytes request(kInfoRequestFrame.begin(), kInfoRequestFrame.end());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An earlier KZ1 case leaves the mark set through the second half of this loop, which
        // would spoil the check that AskTargetInfo does not touch it.
        g_kz1Target = false;
        {
            // The inner scope ends this target before the next one takes the same port name in the
            // same directory.
            SimulatedTarget target(dir.Path(), "ZIR Virtual Port (COM5)", MakeBlock(), c.options);
            const TargetInfoAnswer answer = AskTargetInfo(host, target.DevicePath());
            EXPECT_EQ(answer.answered, c.answered);
            if (c.answered) {
                EXPECT_EQ(answer.info, kInstalled);
            }
            // Checked outside the condition above, since a refused answer can still tell that the
            // device is a KZ1.
            EXPECT_EQ(answer.kz1, c.kz1);
            EXPECT_FALSE(g_kz1Target.load());
            EXPECT_EQ(target.Received(), request);
        }
        info = kOld;
        SimulatedTarget target(dir.Path(), "ZIR Virtual Port (COM5)", MakeBlock(), c.options);
        EXPECT_EQ(QueryTargetInfo(host, target.DevicePath(), info), c.answered);
        EXPECT_EQ(info, c.answered ? kInstalled : kOld);
        EXPECT_EQ(g_kz1Target.load(), c.kz1);
        // Exactly one request, whatever came back: a bad or missing answer is not followed by a
        // second try.
        EXPECT_EQ(target.Received(), request);
    }
}

TEST_F(TargetProtocolTest, KzOneFlagIsNeverCleared)
{
    g_kz1Target = true;
    SimulatedTarget target(dir.Path(), "ZIR Virtual Port (COM5)", MakeBlock());
    EXPECT_TRUE(QueryTargetInfo(host, target.DevicePath(), info));
    EXPECT_TRUE(g_kz1Target.load());
}

TEST_F(TargetProtocolTest, ResetSendsItsFrameOnceAndTheTargetLeaves)
{
    SimulatedTarget target(dir.Path(), "ZIR Virtual Port (COM5)", MakeBlock());
    std::atomic<int> hooks{0};
    // The port link has to be gone by the time the hook runs, so that whatever hangs on a reset
    // sees the device as already away.
    target.OnReset([&] {
        EXPECT_FALSE(std::filesystem::is_symlink(target.PortLink()));
        ++hooks;
    });
    // Makes the empty list after the reset mean something: the port was listed before.
    ASSERT_EQ(host.ListPorts().size(), 1u);
    ResetTarget(host, target.DevicePath());
    ASSERT_TRUE(target.WaitForReceived(kResetFrame.size(), 2s));
    EXPECT_EQ(target.Received(), Bytes(kResetFrame.begin(), kResetFrame.end()));
    EXPECT_EQ(target.ResetCount(), 1);
    EXPECT_EQ(hooks.load(), 1);
    EXPECT_TRUE(host.ListPorts().empty());
    EXPECT_FALSE(QueryTargetInfo(host, target.DevicePath(), info)); // the bootloader does not answer

    // The same target comes back under the same device path, so the path kept from before the
    // reset works again.
    target.Restart();
    EXPECT_EQ(host.ListPorts().size(), 1u);
    EXPECT_TRUE(QueryTargetInfo(host, target.DevicePath(), info));
}

TEST(TargetProtocolNoDevice, PortWithoutDeviceEndsQuietlyAfterTheWait)
{
    RecordingHost host;
    VersionInfo info = kOld;
    EXPECT_FALSE(QueryTargetInfo(host, "/nonexistent/ttyZIR9", info));
    EXPECT_NO_THROW(ResetTarget(host, "/nonexistent/ttyZIR9"));
    EXPECT_EQ(info, kOld);
    // One wait from the query and one from the reset: a port that fails to open does not cut
    // either short.
    EXPECT_EQ(host.Sleeps(), (std::vector<long long>{100, 100}));
}

TEST_F(TargetProtocolTest, ProbeAsksOnlyTheFirstListedTargetPort)
{
    // Names sort "ZIR A" before "ZIR B"; the modem is no target port.
    SimulatedTarget modem(dir.Path(), "Communications Port (COM1)", MakeBlock());
    SimulatedTarget a(dir.Path(), "ZIR A (COM3)", MakeBlock(), With(Reply::Silent));
    SimulatedTarget b(dir.Path(), "ZIR B (COM7)", MakeBlock());
    // The modem's name sorts before both ZIR ports and is passed over. Then only "ZIR A" is asked:
    // its silence ends the probe, although "ZIR B" would have answered.
    EXPECT_FALSE(ProbeTarget(host, info));
    EXPECT_EQ(a.Received(), Bytes(kInfoRequestFrame.begin(), kInfoRequestFrame.end()));
    EXPECT_TRUE(b.Received().empty());
    EXPECT_TRUE(modem.Received().empty());

    // Changed only after the byte checks above, because the next probe sends this device a second
    // request.
    a.SetOptions(With(Reply::Normal));
    EXPECT_TRUE(ProbeTarget(host, info));
    EXPECT_EQ(info, kInstalled);
}

TEST(TargetProtocolNoDevice, ProbeWithoutTargetPortOpensNothing)
{
    struct Case {
        const char* name;
        std::vector<HostPort> ports;
    };
    // In the last case the first ZIR port has the id "0", which counts as no port. The probe gives
    // up there and does not move on to the COM4 port behind it.
    const Case cases[] = {
        {"no ports", {}},
        {"no ZIR port", {{"Communications Port (COM1)", "/nonexistent/ttyS0"}}},
        {"first port is number 0", {{"ZIR Port (COMx)", "0"}, {"ZIR Port (COM4)", "/nonexistent/ttyZIR4"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingHost host;
        host.SetPorts(c.ports);
        VersionInfo info = kOld;
        EXPECT_FALSE(ProbeTarget(host, info));
        // The false result alone proves little, as a query to these paths would fail too; no sleep
        // means that none was tried.
        EXPECT_TRUE(host.Sleeps().empty());
    }
}

// Ports of the bench, by which devices answer, as ProbeNewTarget sees them.
class ProbeNewTargetTest : public TargetProtocolTest {
protected:
    // Take this list before the device under test appears: ProbeNewTarget asks only ports that are
    // not in it.
    std::vector<PortId> Known() { return ListTargetPorts(host); }
};

TEST_F(ProbeNewTargetTest, AsksOnlyPortsThatAppearedSinceTheyWereListed)
{
    // The other device sorts first and answers all along; it is never asked.
    SimulatedTarget other(dir.Path(), "ZIR A (COM3)", MakeBlock(9, 9));
    SimulatedTarget modem(dir.Path(), "Communications Port (COM1)", MakeBlock());
    const std::vector<PortId> known = Known();
    // One and not two, since the modem is no target port and so is not listed.
    ASSERT_EQ(known.size(), 1u);

    EXPECT_EQ(ProbeNewTarget(host, known, info), TargetAnswer::None) << "the upgraded device is not back";
    EXPECT_EQ(info, kOld);

    SimulatedTarget upgraded(dir.Path(), "ZIR B (COM7)", MakeBlock(), With(Reply::Silent));
    // The same `known` list serves each call, and the ports are listed afresh every time, so a
    // caller can repeat the probe until the device answers.
    EXPECT_EQ(ProbeNewTarget(host, known, info), TargetAnswer::None) << "back, but not answering yet";
    upgraded.SetOptions(With(Reply::Normal));
    EXPECT_EQ(ProbeNewTarget(host, known, info), TargetAnswer::Answered);
    EXPECT_EQ(info, kInstalled);

    EXPECT_TRUE(other.Received().empty());
    EXPECT_TRUE(modem.Received().empty());
    // Not compared with a single request: this device was asked twice, once while silent and once
    // when it answered.
    EXPECT_FALSE(upgraded.Received().empty());
}

TEST_F(ProbeNewTargetTest, SeveralNewPortsOfWhichOneAnswersAreAmbiguous)
{
    const std::vector<PortId> known = Known();
    ASSERT_TRUE(known.empty());
    SimulatedTarget a(dir.Path(), "ZIR A (COM3)", MakeBlock(), With(Reply::Silent));
    SimulatedTarget b(dir.Path(), "ZIR B (COM7)", MakeBlock());

    // One answer does not settle it, since the silent port might be the upgraded device. Only b's
    // reply differs between this call and the next, so b is asked even though a, listed first,
    // stays silent.
    EXPECT_EQ(ProbeNewTarget(host, known, info), TargetAnswer::Ambiguous);

    b.SetOptions(With(Reply::Silent));
    EXPECT_EQ(ProbeNewTarget(host, known, info), TargetAnswer::None) << "neither answers: nothing to tell apart";
}

// With one device on the bench the new port is the first listed one: the
// probe asks exactly what the plain probe asks.
TEST_F(ProbeNewTargetTest, WithOneDeviceItAsksTheFirstListedPort)
{
    SimulatedTarget only(dir.Path(), "ZIR Virtual Port (COM5)", MakeBlock());
    // An empty known list makes every target port a new one.
    EXPECT_EQ(ProbeNewTarget(host, {}, info), TargetAnswer::Answered);
    VersionInfo plain = kOld;
    EXPECT_TRUE(ProbeTarget(host, plain));
    EXPECT_EQ(info, plain);
}

TEST(ProbeNewTargetNoDevice, OpensNothingWithoutANewTargetPort)
{
    struct Case {
        const char* name;
        std::vector<HostPort> ports;
        std::vector<PortId> known;
    };
    // Known ports are matched by their id, here the device path, and not by the name shown. A new
    // port with the id "0" is passed over, as in the plain probe.
    const Case cases[] = {
        {"no ports", {}, {}},
        {"no ZIR port", {{"Communications Port (COM1)", "/nonexistent/ttyS0"}}, {}},
        {"only known ports", {{"ZIR Port (COM4)", "/nonexistent/ttyZIR4"}}, {"/nonexistent/ttyZIR4"}},
        {"a new port numbered 0", {{"ZIR Port (COMx)", "0"}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingHost host;
        host.SetPorts(c.ports);
        VersionInfo info = kOld;
        EXPECT_EQ(ProbeNewTarget(host, c.known, info), TargetAnswer::None);
        EXPECT_TRUE(host.Sleeps().empty()) << "no query was made";
    }
}

} // namespace
