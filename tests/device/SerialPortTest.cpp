/*
 * Tests CSerialPort, the termios settings behind it and CSerialException on Linux. The port opens
 * the slave side of a pseudo-terminal while the tests act as the device through the master: they
 * read the line's settings there and exchange bytes. Parity and data bits are checked on a bare
 * termios structure through ApplyLineSettings, because a pseudo-terminal keeps 8 data bits without
 * parity whatever it is asked. Failures are compared as errno values, which ErrorOf takes from the
 * exception.
 */
#include "device/SerialPort.h"
#include "device/DeviceFixtures.h"
#include "device/SerialException.h"
#include "device/TermiosSettings.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// On Linux the master answers with the slave's settings, so this works while the port is claimed
// and needs no second open of the slave.
termios SettingsOf(const Pty& pty)
{
    termios t{};
    EXPECT_EQ(tcgetattr(pty.Master(), &t), 0);
    return t;
}

#ifdef TIOCGEXCL
// The claim belongs to the terminal and not to one descriptor, so a second descriptor can read it.
// While the port is claimed only the superuser gets that descriptor; for others the open fails and
// -1 is returned.
int ExclusiveFlag(const Pty& pty)
{
    int exclusive = -1;
    const int fd = open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    if (fd >= 0) {
        EXPECT_EQ(ioctl(fd, TIOCGEXCL, &exclusive), 0);
        close(fd);
    }
    return exclusive;
}
#endif

// The code of the CSerialException that the call raises, or 0 if it raises nothing. Exceptions of
// other types pass through and fail the test.
std::uint32_t ErrorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const CSerialException& e) {
        return e.m_errorCode;
    }
    return 0;
}

class SerialPortTest : public ::testing::Test {
protected:
    // Declared before the port, so it is destroyed after it: the terminal still exists when the
    // port's destructor runs.
    Pty pty;
    CSerialPort port;

    // The rate comes last here so that it can have a default; Open takes it second.
    void OpenWith(int parity, std::uint8_t dataBits, int stopBits, int flow, std::uint32_t baud = 921600)
    {
        port.Open(pty.SlavePath(), baud, parity, dataBits, stopBits, flow, false);
    }
};

TEST_F(SerialPortTest, LineIsRawAtTheAskedRate)
{
    OpenWith(SerialParity::kNone, 8, SerialStopBits::kOne, SerialFlow::kNone);
    const termios t = SettingsOf(pty);
    EXPECT_EQ(cfgetospeed(&t), B921600);
    EXPECT_EQ(cfgetispeed(&t), B921600);
    EXPECT_EQ(t.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP), 0u);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
}

TEST(LineSettings, CodesSetParityDataBitsStopBitsAndFlow)
{
    struct Case {
        const char* name;
        int parity;
        std::uint8_t dataBits;
        int stopBits;
        int flow;
        tcflag_t cflag; // of PARENB, PARODD, CMSPAR, CSIZE, CSTOPB, CRTSCTS
        tcflag_t iflag; // of IXON, IXOFF
    };
    // Mark and space parity both use CMSPAR, and PARODD tells them apart. Both CTS codes give
    // CRTSCTS, the one hardware flow flag checked here.
    const Case cases[] = {
        {"even 7 two", SerialParity::kEven, 7, SerialStopBits::kTwo, SerialFlow::kNone, PARENB | CS7 | CSTOPB, 0},
        {"odd 5 one", SerialParity::kOdd, 5, SerialStopBits::kOne, SerialFlow::kNone, PARENB | PARODD | CS5, 0},
        {"mark 6", SerialParity::kMark, 6, SerialStopBits::kOne, SerialFlow::kNone, PARENB | PARODD | CMSPAR | CS6, 0},
        {"space 8", SerialParity::kSpace, 8, SerialStopBits::kOne, SerialFlow::kNone, PARENB | CMSPAR | CS8, 0},
        {"none 8", SerialParity::kNone, 8, SerialStopBits::kOne, SerialFlow::kNone, CS8, 0},
        {"cts/rts", SerialParity::kNone, 8, SerialStopBits::kOne, SerialFlow::kCtsRts, CS8 | CRTSCTS, 0},
        {"cts/dtr", SerialParity::kNone, 8, SerialStopBits::kOne, SerialFlow::kCtsDtr, CS8 | CRTSCTS, 0},
        {"xon/xoff", SerialParity::kNone, 8, SerialStopBits::kOne, SerialFlow::kXonXoff, CS8, IXON | IXOFF},
    };
    // On Linux c_cflag also holds the rate, so the comparison is limited to the bits the table
    // describes.
    const tcflag_t mask = PARENB | PARODD | CMSPAR | CSIZE | CSTOPB | CRTSCTS;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Start from the opposite of most settings, so each must be set.
        termios t{};
        // CS8 has all the size bits set and CS5 has none, so the "odd 5 one" case passes only if
        // the old size is cleared before the new one is put in.
        t.c_cflag = PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | CS8;
        t.c_iflag = IXON | IXOFF | ICRNL;
        t.c_lflag = ECHO | ICANON | ISIG;
        t.c_oflag = OPOST;
        ApplyLineSettings(t, 921600, c.parity, c.dataBits, c.stopBits, c.flow);
        EXPECT_EQ(t.c_cflag & mask, c.cflag);
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF), c.iflag);
        EXPECT_EQ(t.c_iflag & ICRNL, 0u);
        EXPECT_EQ(t.c_lflag & (ECHO | ICANON | ISIG), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        EXPECT_EQ(cfgetospeed(&t), B921600);
        if (c.flow == SerialFlow::kXonXoff) {
            // 17 and 19 are the XON and XOFF characters. The structure started zeroed, so these
            // values can only come from the call.
            EXPECT_EQ(t.c_cc[VSTART], 17);
            EXPECT_EQ(t.c_cc[VSTOP], 19);
        }
    }
}

TEST(LineSettings, UnknownCodesLeaveThatPartAsItWas)
{
    termios t{};
    // The flags start set, so a part that was cleared instead of left alone would show. IXOFF
    // without IXON is a mix that none of the flow codes in the table above produces.
    t.c_cflag = PARENB | PARODD | CSTOPB | CRTSCTS | CS7;
    t.c_iflag = IXOFF;
    // Parity 7, stop bits 3 and flow 6 are the unknown codes; the rate and the 7 data bits are
    // valid. Nothing is raised, unlike for the known settings in the next test that termios cannot
    // express.
    ApplyLineSettings(t, 9600, 7, 7, 3, 6);
    EXPECT_EQ(t.c_cflag & (PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS), PARENB | PARODD | CSTOPB | CRTSCTS);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF), static_cast<tcflag_t>(IXOFF));
}

TEST(LineSettings, SettingsWithoutCounterpartRaiseEinval)
{
    struct Case {
        const char* name;
        std::uint8_t dataBits;
        int stopBits;
        int flow;
        std::uint32_t baud;
    };
    // Each case has one setting that is refused and valid values for the rest, so the error can
    // only come from the setting it is named after.
    const Case cases[] = {
        {"one and a half stop bits", 8, SerialStopBits::kOneAndHalf, SerialFlow::kNone, 921600},
        {"dsr/rts flow", 8, SerialStopBits::kOne, SerialFlow::kDsrRts, 921600},
        {"dsr/dtr flow", 8, SerialStopBits::kOne, SerialFlow::kDsrDtr, 921600},
        {"nine data bits", 9, SerialStopBits::kOne, SerialFlow::kNone, 921600},
        {"four data bits", 4, SerialStopBits::kOne, SerialFlow::kNone, 921600},
        {"rate without a constant", 8, SerialStopBits::kOne, SerialFlow::kNone, 12345},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        termios t{};
        EXPECT_EQ(ErrorOf([&] { ApplyLineSettings(t, c.baud, SerialParity::kNone, c.dataBits, c.stopBits, c.flow); }),
                  static_cast<std::uint32_t>(EINVAL));
    }
}

TEST_F(SerialPortTest, RefusedSettingsLeaveThePortOpenForTheCallerToClose)
{
    EXPECT_EQ(ErrorOf([&] { OpenWith(SerialParity::kNone, 8, SerialStopBits::kOneAndHalf, SerialFlow::kNone); }),
              static_cast<std::uint32_t>(EINVAL));
    // The device was opened before its settings were refused, and the exception does not undo
    // that: whoever catches it still has an open port to close.
    EXPECT_TRUE(port.IsOpen());
    port.Close();
    EXPECT_FALSE(port.IsOpen());
}

TEST_F(SerialPortTest, FlowCodesReachTheTerminal)
{
    struct Case {
        int flow;
        tcflag_t cflag;
        tcflag_t iflag;
    };
    const Case cases[] = {
        {SerialFlow::kNone, 0, 0},
        {SerialFlow::kCtsRts, CRTSCTS, 0},
        {SerialFlow::kXonXoff, 0, IXON | IXOFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flow);
        // Turns both kinds of flow control on through the master before opening, so the kNone case
        // passes only if Open clears them, and each other case only if it clears the kind it does
        // not use.
        termios before = SettingsOf(pty);
        before.c_cflag |= CRTSCTS;
        before.c_iflag |= IXON | IXOFF;
        ASSERT_EQ(tcsetattr(pty.Master(), TCSANOW, &before), 0);
        OpenWith(SerialParity::kNone, 8, SerialStopBits::kTwo, c.flow);
        const termios t = SettingsOf(pty);
        EXPECT_EQ(t.c_cflag & CRTSCTS, c.cflag);
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF), c.iflag);
        EXPECT_EQ(t.c_cflag & CSTOPB, static_cast<tcflag_t>(CSTOPB));
        // Ends the port's use of the line before the next round changes the settings through the
        // master.
        port.Close();
    }
}

TEST_F(SerialPortTest, OpeningAPathWithoutDeviceRaisesItsError)
{
    EXPECT_EQ(ErrorOf([&] { port.Open("/nonexistent/ttyZIR0", 921600, 2, 8, 0, 0, false); }),
              static_cast<std::uint32_t>(ENOENT));
    // Here no descriptor was obtained, so nothing is left to close, unlike after refused settings.
    EXPECT_FALSE(port.IsOpen());
}

// The count includes the descriptor that the iterator itself opens on the folder. That adds the
// same one each time, so only the difference between two counts means anything.
std::ptrdiff_t OpenDescriptors()
{
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator());
}

// A port opened again while open is closed first: its claim does not keep
// the new descriptor out, and the old one is not left behind.
TEST_F(SerialPortTest, ReopeningAnOpenPortLeavesNoDescriptorBehind)
{
    // Taken with the fixture's terminal already open, so after the close a descriptor left by the
    // first open would show as one more.
    const std::ptrdiff_t before = OpenDescriptors();
    OpenWith(SerialParity::kNone, 8, SerialStopBits::kOne, SerialFlow::kNone);
    EXPECT_EQ(ErrorOf([&] { OpenWith(SerialParity::kNone, 8, SerialStopBits::kOne, SerialFlow::kNone); }), 0u);
    EXPECT_TRUE(port.IsOpen());
    port.Close();
    EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(SerialPortTest, PortIsClaimedExclusivelyAndReleasedOnClose)
{
    OpenWith(SerialParity::kNone, 8, SerialStopBits::kOne, SerialFlow::kNone);
    // An ordinary user sees the claim as EBUSY on a second open. The superuser is let in
    // regardless, so for it the flag itself is read instead.
    if (geteuid() != 0) {
        CSerialPort second;
        EXPECT_EQ(ErrorOf([&] { second.Open(pty.SlavePath(), 921600, 2, 8, 0, 0, false); }),
                  static_cast<std::uint32_t>(EBUSY));
        port.Close();
        // The same open that was just refused now succeeds, so the claim ended with Close.
        EXPECT_EQ(ErrorOf([&] { second.Open(pty.SlavePath(), 921600, 2, 8, 0, 0, false); }), 0u);
        return;
    }
#ifdef TIOCGEXCL
    // The superuser may open a claimed terminal; the claim is read back.
    EXPECT_EQ(ExclusiveFlag(pty), 1);
    port.Close();
    EXPECT_EQ(ExclusiveFlag(pty), 0);
#else
    GTEST_SKIP() << "the superuser may open a claimed terminal, and this system cannot read the claim";
#endif
}

TEST_F(SerialPortTest, CloseRestoresTheOriginalSettings)
{
    const termios before = SettingsOf(pty);
    // Differs from a fresh terminal in stop bits, flow control, rate and raw mode. Those are the
    // differences Close has to undo here, since the pseudo-terminal does not take on the parity
    // and 7 data bits.
    OpenWith(SerialParity::kEven, 7, SerialStopBits::kTwo, SerialFlow::kXonXoff);
    port.Close();
    const termios after = SettingsOf(pty);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
}

TEST_F(SerialPortTest, BytesPassUnchangedBothWays)
{
    OpenWith(SerialParity::kNone, 8, SerialStopBits::kOne, SerialFlow::kNone);
    // Without this, the read on an empty queue below could wait for input.
    port.SetImmediateReads();
    // Bytes that a line not in raw mode may change or act on: line feed and carriage return, the
    // interrupt character 0x03, XON and XOFF, the erase character 0x7F, and 0xFF for the high bit.
    const std::uint8_t out[] = {0x55, 0x0A, 0x0D, 0x03, 0x11, 0x13, 0x7F, 0xFF};
    EXPECT_EQ(port.Write(out, sizeof out), sizeof out);
    std::uint8_t seen[sizeof out] = {};
    std::size_t got = 0;
    // One read may return only part of what was written, so the pieces are gathered until all
    // eight bytes are in.
    while (got < sizeof out) {
        const ssize_t n = read(pty.Master(), seen + got, sizeof out - got);
        ASSERT_GT(n, 0);
        got += static_cast<std::size_t>(n);
    }
    EXPECT_EQ(std::memcmp(seen, out, sizeof out), 0);

    std::uint8_t in[sizeof out] = {};
    SerialStatus status;
    port.QueryStatus(status);
    EXPECT_EQ(status.cbInQue, 0u);
    EXPECT_EQ(port.Read(in, sizeof in), 0u); // nothing has arrived: no wait

    ASSERT_EQ(write(pty.Master(), out, sizeof out), static_cast<ssize_t>(sizeof out));
    // Reads no longer wait, so the test first polls until all eight bytes are queued; a read made
    // sooner could come back short.
    do {
        port.QueryStatus(status);
    } while (status.cbInQue < sizeof out);
    // Takes three of the eight bytes; the other five must stay queued, in order, for the next
    // read.
    EXPECT_EQ(port.Read(in, 3), 3u);
    EXPECT_EQ(port.Read(in + 3, sizeof in), sizeof out - 3);
    EXPECT_EQ(std::memcmp(in, out, sizeof out), 0);
}

TEST_F(SerialPortTest, SetUpCallsSucceedOnATerminalWithoutModemLines)
{
    OpenWith(SerialParity::kNone, 8, SerialStopBits::kOne, SerialFlow::kNone);
    EXPECT_NO_THROW(port.Purge(0x0F));
    EXPECT_NO_THROW(port.PurgeInput());
    EXPECT_NO_THROW(port.Flush());
    EXPECT_NO_THROW(port.RaiseDtr());
    EXPECT_NO_THROW(port.LowerDtr());
    // With VMIN and VTIME both zero, a terminal read returns at once with whatever is there, even
    // nothing. That is how SetImmediateReads gets its effect.
    const termios t = [&] {
        port.SetImmediateReads();
        return SettingsOf(pty);
    }();
    EXPECT_EQ(t.c_cc[VMIN], 0);
    EXPECT_EQ(t.c_cc[VTIME], 0);
}

TEST(SerialPortClosed, EveryOperationRaisesAndCloseDoesNot)
{
    CSerialPort port;
    std::uint8_t buffer[4] = {};
    SerialStatus status;
    // ErrorOf gives 0 for a call that quietly does nothing, so expecting EBADF proves that each of
    // these reports the closed port.
    const std::function<void()> calls[] = {
        [&] { port.Read(buffer, 4); },
        [&] { port.Write(buffer, 4); },
        [&] { port.QueryStatus(status); },
        [&] { port.Purge(0x0F); },
        [&] { port.Purge(0x03); },
        [&] { port.PurgeInput(); },
        [&] { port.Flush(); },
        [&] { port.RaiseDtr(); },
        [&] { port.LowerDtr(); },
        [&] { port.SetImmediateReads(); },
    };
    for (const auto& call : calls)
        EXPECT_EQ(ErrorOf(call), static_cast<std::uint32_t>(EBADF));
    EXPECT_NO_THROW(port.Close());
}

TEST(SerialException, MessageIsCutToTheRoomGiven)
{
    // The C library's own text, not one made by the code under test.
    const std::string full = "No such file or directory";
    char text[64];
    // Starts nonzero so that the 0 written by the call can be seen.
    unsigned help = 7;
    // Room for 10 includes the terminating zero, so nine characters remain: "No such f".
    EXPECT_TRUE(CSerialException(ENOENT).GetErrorMessage(text, 10, &help));
    EXPECT_EQ(std::string(text), full.substr(0, 9));
    EXPECT_EQ(help, 0u);
    EXPECT_TRUE(CSerialException(ENOENT).GetErrorMessage(text, sizeof text));
    EXPECT_EQ(std::string(text), full);
}

TEST(SerialException, CodeWithoutTextGivesEmptyAndFalse)
{
    // Old text in the buffer shows that a failed lookup empties it and does not just leave it
    // alone.
    char text[16] = "old";
    EXPECT_FALSE(CSerialException(987654).GetErrorMessage(text, sizeof text));
    EXPECT_STREQ(text, "");
}

TEST(SerialException, ZeroCodeTakesTheLastError)
{
    EXPECT_EQ(ErrorOf([] {
                  // Set inside the call, right before the throw, so that no other library call can
                  // change errno in between.
                  errno = EACCES;
                  ThrowSerialException(0);
              }),
              static_cast<std::uint32_t>(EACCES));
    EXPECT_EQ(ErrorOf([] {}), 0u) << "nothing thrown reads as no error";
    // A nonzero code is raised as given, without a look at errno.
    EXPECT_EQ(ErrorOf([] { ThrowSerialException(EIO); }), static_cast<std::uint32_t>(EIO));
}

} // namespace
