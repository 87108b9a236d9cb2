#include "device/SerialException.h"
#include "device/SerialPort.h"
#include "host/WideText.h"
#include "host/Win32Handle.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include <windows.h>

namespace {

// Has to wrap the system call directly: the error is read from the thread's last-error value,
// which another call in between could overwrite.
void Check(BOOL ok)
{
    if (!ok)
        ThrowSerialException();
}

// A port without modem control lines (a virtual port; a pseudo-terminal
// under Wine) refuses DTR, as a terminal without them refuses it on POSIX;
// the target needs none. Every other failure, a closed port's included,
// still raises.
void ModemLine(HANDLE handle, DWORD function)
{
    if (EscapeCommFunction(handle, function))
        return;
    const DWORD error = GetLastError();
    if (error != ERROR_NOT_SUPPORTED && error != ERROR_INVALID_FUNCTION && error != ERROR_INVALID_PARAMETER)
        ThrowSerialException(error);
}

// The port id is the COM number in decimal; the number is 16 bits wide.
std::string DeviceName(const PortId& port)
{
    // The cast keeps the low 16 bits, so "65541" names COM5, and text without a leading number
    // gives 0.
    const unsigned number = static_cast<std::uint16_t>(std::atoi(port.c_str()));
    char name[32];
    // The device prefix is required for numbers above 9; plain "COM10" would not open. "5" becomes
    // \\.\COM5.
    std::snprintf(name, sizeof name, "\\\\.\\COM%u", number);
    return name;
}

// An unknown code leaves the parity that GetCommState found, as SetStopBits and SetFlowControl do
// with theirs.
void SetParity(DCB& dcb, int parity)
{
    switch (parity) {
    case SerialParity::kEven:
        dcb.Parity = EVENPARITY;
        break;
    case SerialParity::kMark:
        dcb.Parity = MARKPARITY;
        break;
    case SerialParity::kNone:
        dcb.Parity = NOPARITY;
        break;
    case SerialParity::kOdd:
        dcb.Parity = ODDPARITY;
        break;
    case SerialParity::kSpace:
        dcb.Parity = SPACEPARITY;
        break;
    default:
        break;
    }
}

void SetStopBits(DCB& dcb, int stopBits)
{
    switch (stopBits) {
    case SerialStopBits::kOne:
        dcb.StopBits = ONESTOPBIT;
        break;
    case SerialStopBits::kOneAndHalf:
        dcb.StopBits = ONE5STOPBITS;
        break;
    case SerialStopBits::kTwo:
        dcb.StopBits = TWOSTOPBITS;
        break;
    default:
        break;
    }
}

// The first word of each hardware mode is the input line that holds back our output, the second
// the output line the driver moves as its receive buffer fills. A mode sets only the control line
// it uses; the other keeps the state the port had.
void SetFlowControl(DCB& dcb, int flow)
{
    switch (flow) {
    case SerialFlow::kNone:
        dcb.fOutxCtsFlow = FALSE;
        dcb.fOutxDsrFlow = FALSE;
        dcb.fOutX = FALSE;
        dcb.fInX = FALSE;
        break;
    case SerialFlow::kCtsRts:
        dcb.fOutxCtsFlow = TRUE;
        dcb.fOutxDsrFlow = FALSE;
        dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
        dcb.fOutX = FALSE;
        dcb.fInX = FALSE;
        break;
    case SerialFlow::kCtsDtr:
        dcb.fOutxCtsFlow = TRUE;
        dcb.fOutxDsrFlow = FALSE;
        dcb.fDtrControl = DTR_CONTROL_HANDSHAKE;
        dcb.fOutX = FALSE;
        dcb.fInX = FALSE;
        break;
    case SerialFlow::kDsrRts:
        dcb.fOutxCtsFlow = FALSE;
        dcb.fOutxDsrFlow = TRUE;
        dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
        dcb.fOutX = FALSE;
        dcb.fInX = FALSE;
        break;
    case SerialFlow::kDsrDtr:
        dcb.fOutxCtsFlow = FALSE;
        dcb.fOutxDsrFlow = TRUE;
        dcb.fDtrControl = DTR_CONTROL_HANDSHAKE;
        dcb.fOutX = FALSE;
        dcb.fInX = FALSE;
        break;
    case SerialFlow::kXonXoff:
        dcb.fOutxCtsFlow = FALSE;
        dcb.fOutxDsrFlow = FALSE;
        dcb.fOutX = TRUE;
        dcb.fInX = TRUE;
        dcb.XonChar = 0x11;
        dcb.XoffChar = 0x13;
        // The driver sends XOFF when fewer than 100 bytes of its receive buffer are free, and XON
        // once fewer than 100 are waiting.
        dcb.XonLim = 100;
        dcb.XoffLim = 100;
        break;
    default:
        break;
    }
}

} // namespace

struct CSerialPort::Platform {
    UniqueHandle handle;
};

// A COM port admits one handle at a time; "access denied" is how Windows
// says another program has it, and a sharing violation says the same.
PortTrouble TroubleOf(std::uint32_t code)
{
    // NotAllowed is not produced here, so PortTroubleLine gives no group or udev advice on
    // Windows.
    return code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION ? PortTrouble::InUse : PortTrouble::Other;
}

std::string PortDisplayName(const PortId& port)
{
    // Drops the four characters of the device prefix: \\.\COM5 is shown as COM5.
    return DeviceName(port).substr(4);
}

CSerialPort::CSerialPort() : m_platform(std::make_unique<Platform>()) {}

CSerialPort::~CSerialPort()
{
    Close();
}

bool CSerialPort::IsOpen() const
{
    return m_platform->handle.valid();
}

void CSerialPort::Open(const PortId& port, std::uint32_t baud, int parity, std::uint8_t dataBits, int stopBits,
                       int flowControl, bool overlapped)
{
    // A COM port admits one handle at a time, this program's own included.
    Close();
    // Share mode 0 asks for exclusive use, the only mode a COM port accepts.
    UniqueHandle opened(CreateFileW(Wide(DeviceName(port)).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, overlapped ? FILE_FLAG_OVERLAPPED : 0, nullptr));
    if (!opened.valid())
        ThrowSerialException();
    // Stored before the settings are applied, so if a later step raises, IsOpen is true and the
    // caller has to close the port.
    m_platform->handle = std::move(opened);
    m_overlapped = overlapped;
    const HANDLE handle = m_platform->handle.get();

    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    // Starts from the current settings, because SetCommState writes the whole block and fields not
    // assigned below must keep their values.
    Check(GetCommState(handle, &dcb));
    dcb.BaudRate = baud;
    SetParity(dcb, parity);
    dcb.ByteSize = dataBits;
    SetStopBits(dcb, stopBits);
    // If this were set, the driver would ignore bytes that arrive while DSR is low.
    dcb.fDsrSensitivity = FALSE;
    SetFlowControl(dcb, flowControl);
    Check(SetCommState(handle, &dcb));
}

void CSerialPort::Close() noexcept
{
    m_platform->handle.reset();
    m_overlapped = false;
}

std::uint32_t CSerialPort::Read(void* buffer, std::uint32_t count)
{
    DWORD read = 0;
    Check(ReadFile(m_platform->handle.get(), buffer, count, &read, nullptr));
    return read;
}

std::uint32_t CSerialPort::Write(const void* buffer, std::uint32_t count)
{
    DWORD written = 0;
    Check(WriteFile(m_platform->handle.get(), buffer, count, &written, nullptr));
    // A write timeout configured on the port ends WriteFile successfully with fewer bytes; the
    // result can then be below count, as there is no loop here for the rest.
    return written;
}

void CSerialPort::QueryStatus(SerialStatus& status)
{
    DWORD errors = 0;
    COMSTAT stat{};
    // This call also clears the port's pending line errors; they are fetched into errors and not
    // reported.
    Check(ClearCommError(m_platform->handle.get(), &errors, &stat));
    status.cbInQue = stat.cbInQue;
}

void CSerialPort::Purge(unsigned flags)
{
    // The SerialPurge values equal the PURGE_ constants, so the flags pass through untranslated.
    Check(PurgeComm(m_platform->handle.get(), flags));
}

void CSerialPort::PurgeInput()
{
    Purge(PURGE_RXCLEAR);
}

void CSerialPort::Flush()
{
    // Waits until the buffered output has been sent, whereas Purge discards it.
    Check(FlushFileBuffers(m_platform->handle.get()));
}

// A purge on this synchronous handle would queue behind the very write it is
// meant to end, so nothing is done; the write ends with the line.
void CSerialPort::CancelWrite() noexcept {}

void CSerialPort::RaiseDtr()
{
    ModemLine(m_platform->handle.get(), SETDTR);
}

void CSerialPort::LowerDtr()
{
    ModemLine(m_platform->handle.get(), CLRDTR);
}

void CSerialPort::SetImmediateReads()
{
    COMMTIMEOUTS timeouts{};
    Check(GetCommTimeouts(m_platform->handle.get(), &timeouts));
    // MAXDWORD with both totals at 0 is the documented combination for a read that returns at
    // once, even with no bytes. The write timeouts keep the values just fetched.
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = 0;
    Check(SetCommTimeouts(m_platform->handle.get(), &timeouts));
}
