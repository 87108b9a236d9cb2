#include "device/DeviceFixtures.h"
#include "device/SerialException.h"
#include "device/SerialPort.h"
#include "device/TargetProtocol.h"
#include "sim/SimulatedHost.h"
#include "sim/SimulatedTarget.h"
#include "support/HoldingProcess.h"

#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <grp.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

const std::string kNotAllowedFix = " Add your user to the dialout group or install the udev rule from the README.";
const std::string kQuitFix = "; quit that program and try again.";

void OpenAtTargetSettings(CSerialPort& port, const PortId& path)
{
    port.Open(path, kTargetBaud, SerialParity::kNone, 8, SerialStopBits::kOne, SerialFlow::kNone, false);
}

std::string HolderText(const HoldingProcess& holder, const std::string& name)
{
    return name + " (pid " + std::to_string(holder.Pid()) + ")";
}

// The line for a port opened in a child that is not the superuser (the
// superuser opens any terminal), as "nobody" when this process is root.
std::string LineFromAnUnprivilegedChild(const std::string& path)
{
    int out[2];
    if (pipe(out) != 0)
        return "pipe failed";
    const pid_t child = fork();
    if (child == 0) {
        close(out[0]);
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            _exit(1);
        std::string line = "opened";
        try {
            CSerialPort port;
            OpenAtTargetSettings(port, path);
        } catch (const CSerialException& e) {
            line = PortTroubleLine(PortDisplayName(path), e);
        }
        const bool written = write(out[1], line.data(), line.size()) == static_cast<ssize_t>(line.size());
        _exit(written ? 0 : 1);
    }
    close(out[1]);
    std::string line;
    char buffer[512];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        line.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return line;
}

TEST(PortTrouble, PortWithoutPermissionNamesTheGroupAndTheRule)
{
    const Pty pty;
    ASSERT_EQ(chmod(pty.SlavePath().c_str(), 0), 0);
    EXPECT_EQ(LineFromAnUnprivilegedChild(pty.SlavePath()),
              "Cannot open port " + pty.SlavePath() + ": Permission denied." + kNotAllowedFix);
}

TEST(PortTrouble, PortHeldByAnotherProgramIsRefusedAndItsHolderNamed)
{
    const Pty pty;
    const HoldingProcess holder(pty.SlavePath(), "zir-terminal");
    termios before{};
    ASSERT_EQ(tcgetattr(pty.Master(), &before), 0);
    CSerialPort port;
    try {
        OpenAtTargetSettings(port, pty.SlavePath());
        FAIL() << "a port another program holds was shared";
    } catch (const CSerialException& e) {
        EXPECT_EQ(e.m_errorCode, static_cast<std::uint32_t>(EBUSY));
        EXPECT_EQ(PortTroubleLine(pty.SlavePath(), e), "Cannot open port " + pty.SlavePath() +
                                                           ": Device or resource busy. It is open in " +
                                                           HolderText(holder, "zir-terminal") + kQuitFix);
    }
    EXPECT_FALSE(port.IsOpen());
    // The holder's line keeps the settings it had.
    termios after{};
    ASSERT_EQ(tcgetattr(pty.Master(), &after), 0);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
}

// A program that opened the port first and claimed it: anyone else but the
// superuser is refused. The child as "nobody" cannot read this process's
// descriptors and names no holder; as this process's own user it names it.
TEST(PortTrouble, PortClaimedByAnotherProgramIsBusyForOthers)
{
    const Pty pty;
    ASSERT_EQ(chmod(pty.SlavePath().c_str(), 0666), 0);
    CSerialPort claimed;
    OpenAtTargetSettings(claimed, pty.SlavePath());
    std::string comm;
    std::getline(std::ifstream("/proc/self/comm"), comm);
    const std::string who = geteuid() == 0 ? ". Another program has it open"
                                           : ". It is open in " + comm + " (pid " + std::to_string(getpid()) + ")";
    EXPECT_EQ(LineFromAnUnprivilegedChild(pty.SlavePath()),
              "Cannot open port " + pty.SlavePath() + ": Device or resource busy" + who + kQuitFix);
}

TEST(PortTrouble, EachKindOfFailureHasItsLine)
{
    struct Case {
        std::uint32_t code;
        std::vector<PortHolder> holders;
        std::string expected;
    };
    const Case cases[] = {
        {EACCES, {}, "Cannot open port /dev/ttyACM0: Permission denied." + kNotAllowedFix},
        {EPERM, {}, "Cannot open port /dev/ttyACM0: Operation not permitted." + kNotAllowedFix},
        {EBUSY, {}, "Cannot open port /dev/ttyACM0: Device or resource busy. Another program has it open" + kQuitFix},
        {EBUSY,
         {{812, "ModemManager"}, {3000, "screen"}},
         "Cannot open port /dev/ttyACM0: Device or resource busy. It is open in ModemManager (pid 812), screen (pid "
         "3000)" +
             kQuitFix},
        {ENOENT, {}, "Cannot open port /dev/ttyACM0: No such file or directory."},
        {0x7fffffff, {}, "Cannot open port /dev/ttyACM0: error 2147483647."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(PortTroubleLine("/dev/ttyACM0", CSerialException(c.code, c.holders)), c.expected);
    }
}

// The protocol hands the line to its caller: for a held port, a missing one,
// and none for a port that opened, answer or not.
TEST(PortTrouble, QueryTellsWhyThePortCouldNotBeUsed)
{
    const TempDir dir;
    SimulatedTarget target{dir.Path(), "ZIR A (COM3)", MakeBlock()};
    SimulatedHost host{dir.Path(), 1.0, 300ms}; // real waits: the target answers on threads of its own
    VersionInfo info;
    std::string trouble = "not set";
    EXPECT_TRUE(QueryTargetInfo(host, target.DevicePath(), info, &trouble));
    EXPECT_EQ(trouble, "");

    EXPECT_FALSE(QueryTargetInfo(host, "/nonexistent/ttyZIR9", info, &trouble));
    EXPECT_EQ(trouble, "Cannot open port /nonexistent/ttyZIR9: No such file or directory.");

    const std::size_t sent = target.Received().size();
    const HoldingProcess holder(target.DevicePath(), "minicom");
    EXPECT_FALSE(QueryTargetInfo(host, target.DevicePath(), info, &trouble));
    EXPECT_EQ(trouble, "Cannot open port " + target.DevicePath() + ": Device or resource busy. It is open in " +
                           HolderText(holder, "minicom") + kQuitFix);
    EXPECT_EQ(target.Received().size(), sent) << "nothing may reach a port another program holds";
}

// A line that takes nothing: the output queue fills up. Closing discards it
// instead of waiting for it to drain, and returns at once. A pseudo-terminal
// never holds a close; the master in packet mode shows the discard.
TEST(PortTrouble, CloseDiscardsUnsentOutputAndReturnsAtOnce)
{
    const Pty pty;
    CSerialPort port;
    OpenAtTargetSettings(port, pty.SlavePath());
    ASSERT_GT(FillOutput(pty.SlavePath()), 0u);
    const int one = 1;
    ASSERT_EQ(ioctl(pty.Master(), TIOCPKT, &one), 0);
    const int flags = fcntl(pty.Master(), F_GETFL);
    ASSERT_EQ(fcntl(pty.Master(), F_SETFL, flags | O_NONBLOCK), 0);

    const auto start = std::chrono::steady_clock::now();
    port.Close();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_FALSE(port.IsOpen());

    unsigned char status = 0;
    EXPECT_EQ(read(pty.Master(), &status, 1), 1);
    EXPECT_TRUE(status & TIOCPKT_FLUSHWRITE) << "the unsent output was left waiting for the line";
}

} // namespace
