#include "device/SerialException.h"
#include "device/SerialPort.h"
#include "support/ImportPatch.h"
#include "support/SerialPeer.h"
#include "support/Win32Handles.h"

#include <windows.h>

#include <winternl.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

std::uint32_t ErrorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const CSerialException& e) {
        return e.m_errorCode;
    }
    return 0;
}

// The port opened by hand, as another program would.
UniqueHandle OpenByHand(const PortId& port)
{
    const std::string name = "\\\\.\\COM" + port;
    return UniqueHandle(CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
}

void OpenForTarget(CSerialPort& port, const PortId& id)
{
    port.Open(id, 921600, SerialParity::kNone, 8, SerialStopBits::kOne, SerialFlow::kNone, false);
}

TEST(SerialPortWindows, SettingsReachTheLine)
{
    // Read back by hand after the port closed: the Windows port keeps what
    // it set. A pseudo-terminal always keeps 8 data bits without parity.
    struct Case {
        const char* name;
        std::uint32_t baud;
        int stopBits;
        int flow;
        BYTE stopBitsSeen;
        bool ctsSeen;
        bool xonSeen;
    };
    const Case cases[] = {
        {"target", 921600, SerialStopBits::kOne, SerialFlow::kNone, ONESTOPBIT, false, false},
        {"two stop bits", 115200, SerialStopBits::kTwo, SerialFlow::kNone, TWOSTOPBITS, false, false},
        {"cts/rts", 57600, SerialStopBits::kOne, SerialFlow::kCtsRts, ONESTOPBIT, true, false},
        {"xon/xoff", 9600, SerialStopBits::kOne, SerialFlow::kXonXoff, ONESTOPBIT, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            CSerialPort port;
            port.Open(SerialPeer::kSilent, c.baud, SerialParity::kNone, 8, c.stopBits, c.flow, false);
        }
        const UniqueHandle handle = OpenByHand(SerialPeer::kSilent);
        ASSERT_TRUE(handle.valid());
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        ASSERT_TRUE(GetCommState(handle.get(), &dcb));
        EXPECT_EQ(dcb.BaudRate, c.baud);
        EXPECT_EQ(dcb.ByteSize, 8);
        EXPECT_EQ(dcb.Parity, NOPARITY);
        EXPECT_EQ(dcb.StopBits, c.stopBitsSeen);
        EXPECT_EQ(static_cast<bool>(dcb.fOutxCtsFlow), c.ctsSeen);
        EXPECT_EQ(static_cast<bool>(dcb.fOutX), c.xonSeen);
        EXPECT_EQ(static_cast<bool>(dcb.fInX), c.xonSeen);
    }
}

TEST(SerialPortWindows, MissingPortAndPortWithoutLineRaiseTheirErrors)
{
    CSerialPort missing;
    EXPECT_EQ(ErrorOf([&] { OpenForTarget(missing, SerialPeer::kMissing); }),
              static_cast<std::uint32_t>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(missing.IsOpen());

    // It opens, then refuses the line settings: open for the caller to close.
    CSerialPort noTerminal;
    EXPECT_NE(ErrorOf([&] { OpenForTarget(noTerminal, SerialPeer::kNoTerminal); }), 0u);
    EXPECT_TRUE(noTerminal.IsOpen());
    noTerminal.Close();
    EXPECT_FALSE(noTerminal.IsOpen());
}

// Wine's GetProcessHandleCount answers 0, so every value a handle of this
// small process can take is asked after instead (handles are multiples of 4,
// the lowest free value given first; a few dozen are open).
int OpenHandles()
{
    int count = 0;
    for (std::uintptr_t value = 4; value < 0x1000; value += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags))
            ++count;
    }
    return count;
}

// Every way a port ends closes its handle once: none is left open, and none
// is closed twice, which would close whatever handle the system gave that
// value next (an event made after the steps, before the port goes).
TEST(SerialPortWindows, EveryWayOutClosesTheHandleOnce)
{
    const PortId kClose = "close";
    struct Case {
        const char* name;
        std::vector<PortId> steps; // a port to open, or kClose
    };
    const Case cases[] = {
        {"closed", {SerialPeer::kSilent, kClose}},
        {"destroyed open", {SerialPeer::kSilent}},
        {"missing", {SerialPeer::kMissing}},
        {"settings refused, closed", {SerialPeer::kNoTerminal, kClose}},
        {"settings refused, destroyed", {SerialPeer::kNoTerminal}},
        {"reopened after closing", {SerialPeer::kSilent, kClose, SerialPeer::kEcho, kClose}},
        {"reopened while open", {SerialPeer::kSilent, SerialPeer::kEcho}},
        {"the same port reopened while open", {SerialPeer::kEcho, SerialPeer::kEcho}},
        {"reopen failed", {SerialPeer::kSilent, SerialPeer::kMissing}},
    };
    const auto run = [&](const Case& c) {
        auto port = std::make_unique<CSerialPort>();
        for (const PortId& step : c.steps) {
            if (step == kClose)
                port->Close();
            else
                ErrorOf([&] { OpenForTarget(*port, step); });
        }
        const UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        port.reset();
        DWORD flags = 0;
        return GetHandleInformation(event.get(), &flags) != FALSE;
    };
    // The system opens a few handles of its own the first time a port is
    // asked for, and keeps them.
    for (const Case& c : cases)
        run(c);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = OpenHandles();
        EXPECT_TRUE(run(c));
        EXPECT_EQ(OpenHandles(), before);
    }
}

// The system's text without its full stop and line break, as the line quotes it.
std::string Reason(DWORD code)
{
    std::string text = SystemErrorText(code);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.'))
        text.pop_back();
    return text;
}

// A COM port another program has open: Windows refuses it with "access
// denied" (Wine shares ports, so the codes are given here), and the line
// names the port and tells the user to quit that program.
TEST(SerialPortWindows, PortInUseByAnotherProgramSaysSo)
{
    const std::string quit = ". Another program has it open; quit that program and try again.";
    struct Case {
        DWORD code;
        std::string expected;
    };
    const Case cases[] = {
        {ERROR_ACCESS_DENIED, "Cannot open port COM5: " + Reason(ERROR_ACCESS_DENIED) + quit},
        {ERROR_SHARING_VIOLATION, "Cannot open port COM5: " + Reason(ERROR_SHARING_VIOLATION) + quit},
        {ERROR_FILE_NOT_FOUND, "Cannot open port COM5: " + Reason(ERROR_FILE_NOT_FOUND) + "."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_FALSE(Reason(c.code).empty());
        EXPECT_EQ(PortTroubleLine(PortDisplayName("5"), CSerialException(c.code)), c.expected);
    }
}

// The bytes waiting to be read once `count` have come, or 10 s have passed.
std::uint32_t InputAfterWaiting(CSerialPort& port, std::uint32_t count)
{
    SerialStatus status;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    do {
        port.QueryStatus(status);
        if (status.cbInQue < count)
            std::this_thread::sleep_for(2ms);
    } while (status.cbInQue < count && std::chrono::steady_clock::now() < deadline);
    return status.cbInQue;
}

TEST(SerialPortWindows, BytesPassUnchangedBothWays)
{
    CSerialPort port;
    OpenForTarget(port, SerialPeer::kEcho);
    port.SetImmediateReads();
    std::uint8_t in[8] = {};
    SerialStatus status;
    port.QueryStatus(status);
    EXPECT_EQ(status.cbInQue, 0u);
    EXPECT_EQ(port.Read(in, sizeof in), 0u); // nothing has arrived: no wait

    // Line ends, flow characters and the high bit, which a cooked line changes.
    const std::uint8_t out[] = {0x55, 0x0A, 0x0D, 0x03, 0x11, 0x13, 0x7F, 0xFF};
    const SerialPeer::ReceivedFrom echo(SerialPeer::kEcho);
    EXPECT_EQ(port.Write(out, sizeof out), sizeof out);
    ASSERT_TRUE(echo.WaitFor(sizeof out));
    EXPECT_EQ(echo.Bytes(), std::vector<std::uint8_t>(std::begin(out), std::end(out)));

    ASSERT_EQ(InputAfterWaiting(port, sizeof out), sizeof out);
    EXPECT_EQ(port.Read(in, 3), 3u);
    EXPECT_EQ(port.Read(in + 3, sizeof in), sizeof out - 3);
    EXPECT_EQ(std::memcmp(in, out, sizeof out), 0);
}

// Windows admits one handle to a COM port and refuses the next with "access
// denied", the program's own included; Wine shares ports. While this lives,
// the ports this process opens keep Windows' rule, where Windows keeps it:
// every open and close reaches ntdll there.
class OneHandlePerPort {
public:
    OneHandlePerPort()
        : m_create("NtCreateFile", reinterpret_cast<void*>(&Create), reinterpret_cast<void**>(&s_create)),
          m_close("NtClose", reinterpret_cast<void*>(&Close), reinterpret_cast<void**>(&s_close))
    {
    }
    OneHandlePerPort(const OneHandlePerPort&) = delete;
    OneHandlePerPort& operator=(const OneHandlePerPort&) = delete;

private:
    using CreateCall = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, PLARGE_INTEGER,
                                        ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
    using CloseCall = NTSTATUS(NTAPI*)(HANDLE);

    // A slim lock: it owns no handle whose close would come back here.
    class Locked {
    public:
        Locked() { AcquireSRWLockExclusive(&s_lock); }
        ~Locked() { ReleaseSRWLockExclusive(&s_lock); }
        Locked(const Locked&) = delete;
        Locked& operator=(const Locked&) = delete;
    };

    // \??\COM7 for COM7; empty for anything else.
    static std::wstring PortOf(const OBJECT_ATTRIBUTES* attributes)
    {
        if (!attributes || !attributes->ObjectName || attributes->RootDirectory)
            return {};
        const std::wstring name(attributes->ObjectName->Buffer, attributes->ObjectName->Length / sizeof(WCHAR));
        return name.starts_with(L"\\??\\COM") ? name : std::wstring();
    }

    static NTSTATUS NTAPI Create(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes, PIO_STATUS_BLOCK io,
                                 PLARGE_INTEGER size, ULONG fileAttributes, ULONG share, ULONG disposition,
                                 ULONG options, PVOID ea, ULONG eaLength)
    {
        const std::wstring port = PortOf(attributes);
        if (!port.empty()) {
            const Locked lock;
            for (const auto& open : s_open)
                if (open.second == port)
                    return static_cast<NTSTATUS>(0xC0000022L); // STATUS_ACCESS_DENIED
        }
        const NTSTATUS status =
            s_create(handle, access, attributes, io, size, fileAttributes, share, disposition, options, ea, eaLength);
        if (!port.empty() && status >= 0) {
            const Locked lock;
            s_open[*handle] = port;
        }
        return status;
    }

    // The handle leaves the table before it is closed: once closed, its
    // value may come back at once.
    static NTSTATUS NTAPI Close(HANDLE handle)
    {
        {
            const Locked lock;
            s_open.erase(handle);
        }
        return s_close(handle);
    }

    static inline SRWLOCK s_lock = SRWLOCK_INIT;
    static inline std::map<HANDLE, std::wstring> s_open;
    static inline CreateCall s_create = nullptr;
    static inline CloseCall s_close = nullptr;
    ImportPatch m_create;
    ImportPatch m_close;
};

// An object opened again on the port it has open gets that port afresh:
// Windows admits one handle to a COM port, so its own old handle must go
// first or the new one is refused.
TEST(SerialPortWindows, TheOpenPortOpenedAgainTalksToTheDevice)
{
    const OneHandlePerPort windows;
    CSerialPort port;
    OpenForTarget(port, SerialPeer::kEcho);
    const std::wstring echoPort = L"\\\\.\\COM" + std::wstring(SerialPeer::kEcho.begin(), SerialPeer::kEcho.end());
    ASSERT_FALSE(
        UniqueHandle(CreateFileW(echoPort.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr))
            .valid())
        << "a second handle is refused, as on Windows";
    ASSERT_EQ(ErrorOf([&] { OpenForTarget(port, SerialPeer::kEcho); }), 0u);
    ASSERT_TRUE(port.IsOpen());
    port.SetImmediateReads();

    const std::uint8_t out[] = {0x55, 0x57, 0x00, 0x00};
    const SerialPeer::ReceivedFrom echo(SerialPeer::kEcho);
    EXPECT_EQ(port.Write(out, sizeof out), sizeof out);
    ASSERT_TRUE(echo.WaitFor(sizeof out));
    EXPECT_EQ(echo.Bytes(), std::vector<std::uint8_t>(std::begin(out), std::end(out)));
    ASSERT_EQ(InputAfterWaiting(port, sizeof out), sizeof out);
    std::uint8_t in[sizeof out] = {};
    EXPECT_EQ(port.Read(in, sizeof in), sizeof out);
    EXPECT_EQ(std::memcmp(in, out, sizeof out), 0);
}

TEST(SerialPortWindows, SetUpCallsSucceedOnALineWithoutModemLines)
{
    CSerialPort port;
    OpenForTarget(port, SerialPeer::kSilent);
    EXPECT_NO_THROW(
        port.Purge(SerialPurge::kTxAbort | SerialPurge::kRxAbort | SerialPurge::kTxClear | SerialPurge::kRxClear));
    EXPECT_NO_THROW(port.PurgeInput());
    EXPECT_NO_THROW(port.Flush());
    EXPECT_NO_THROW(port.RaiseDtr());
    EXPECT_NO_THROW(port.LowerDtr());
    EXPECT_NO_THROW(port.SetImmediateReads());
}

TEST(SerialPortWindows, EveryOperationOnAClosedPortRaisesAndCloseDoesNot)
{
    CSerialPort port;
    std::uint8_t buffer[4] = {};
    SerialStatus status;
    const std::function<void()> calls[] = {
        [&] { port.Read(buffer, 4); }, [&] { port.Write(buffer, 4); }, [&] { port.QueryStatus(status); },
        [&] { port.Purge(0x0F); },     [&] { port.PurgeInput(); },     [&] { port.Flush(); },
        [&] { port.RaiseDtr(); },      [&] { port.LowerDtr(); },       [&] { port.SetImmediateReads(); },
    };
    for (const auto& call : calls)
        EXPECT_EQ(ErrorOf(call), static_cast<std::uint32_t>(ERROR_INVALID_HANDLE));
    EXPECT_NO_THROW(port.Close());
}

TEST(SerialExceptionWindows, MessageIsTheSystemsTextCutToTheRoomGiven)
{
    const std::string full = "File not found.";
    char text[64];
    unsigned help = 7;
    EXPECT_TRUE(CSerialException(ERROR_FILE_NOT_FOUND).GetErrorMessage(text, sizeof text, &help));
    EXPECT_EQ(help, 0u);
    EXPECT_EQ(std::string(text).rfind(full, 0), 0u) << text;
    EXPECT_TRUE(CSerialException(ERROR_FILE_NOT_FOUND).GetErrorMessage(text, 5));
    EXPECT_EQ(std::string(text), full.substr(0, 4));

    EXPECT_FALSE(CSerialException(0x2FFFFFFF).GetErrorMessage(text, sizeof text));
    EXPECT_STREQ(text, "");
}

TEST(SerialExceptionWindows, ZeroCodeTakesTheLastError)
{
    EXPECT_EQ(ErrorOf([] {
                  SetLastError(ERROR_ACCESS_DENIED);
                  ThrowSerialException(0);
              }),
              static_cast<std::uint32_t>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(ErrorOf([] { ThrowSerialException(ERROR_GEN_FAILURE); }), static_cast<std::uint32_t>(ERROR_GEN_FAILURE));
}

} // namespace
