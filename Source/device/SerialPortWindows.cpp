#include "device/SerialException.h"
#include "device/SerialPort.h"
#include "host/WideText.h"
#include "host/Win32Handle.h"

#include <cstdio>
#include <cstdlib>

#include <windows.h>

namespace {

HANDLE H(CSerialPort::Handle h)
{
    return reinterpret_cast<HANDLE>(h);
}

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
    const unsigned number = static_cast<std::uint16_t>(std::atoi(port.c_str()));
    char name[32];
    std::snprintf(name, sizeof name, "\\\\.\\COM%u", number);
    return name;
}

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
        dcb.XonLim = 100;
        dcb.XoffLim = 100;
        break;
    default:
        break;
    }
}

} // namespace

struct CSerialPort::Saved {};

std::uint32_t LastPlatformError()
{
    return GetLastError();
}

std::string SystemErrorText(std::uint32_t code)
{
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        MAKELANGID(LANG_NEUTRAL, SUBLANG_SYS_DEFAULT), reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    const UniqueLocalMemory owned(buffer);
    if (length == 0 || buffer == nullptr)
        return "";
    return Utf8(std::wstring_view(buffer, length));
}

// A COM port admits one handle at a time; "access denied" is how Windows
// says another program has it, and a sharing violation says the same.
PortTrouble TroubleOf(std::uint32_t code)
{
    return code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION ? PortTrouble::InUse : PortTrouble::Other;
}

std::string PortDisplayName(const PortId& port)
{
    return DeviceName(port).substr(4);
}

CSerialPort::CSerialPort() = default;

CSerialPort::~CSerialPort()
{
    Close();
}

void CSerialPort::Open(const PortId& port, std::uint32_t baud, int parity, std::uint8_t dataBits, int stopBits,
                       int flowControl, bool overlapped)
{
    const HANDLE handle = CreateFileW(Wide(DeviceName(port)).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, overlapped ? FILE_FLAG_OVERLAPPED : 0, nullptr);
    m_handle = reinterpret_cast<Handle>(handle);
    if (handle == INVALID_HANDLE_VALUE)
        ThrowSerialException();
    m_overlapped = overlapped;

    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    Check(GetCommState(handle, &dcb));
    dcb.BaudRate = baud;
    SetParity(dcb, parity);
    dcb.ByteSize = dataBits;
    SetStopBits(dcb, stopBits);
    dcb.fDsrSensitivity = FALSE;
    SetFlowControl(dcb, flowControl);
    Check(SetCommState(handle, &dcb));
}

void CSerialPort::Close() noexcept
{
    if (!IsOpen())
        return;
    CloseHandle(H(m_handle));
    m_handle = kInvalidHandle;
    m_overlapped = false;
}

std::uint32_t CSerialPort::Read(void* buffer, std::uint32_t count)
{
    DWORD read = 0;
    Check(ReadFile(H(m_handle), buffer, count, &read, nullptr));
    return read;
}

std::uint32_t CSerialPort::Write(const void* buffer, std::uint32_t count)
{
    DWORD written = 0;
    Check(WriteFile(H(m_handle), buffer, count, &written, nullptr));
    return written;
}

void CSerialPort::QueryStatus(SerialStatus& status)
{
    DWORD errors = 0;
    COMSTAT stat{};
    Check(ClearCommError(H(m_handle), &errors, &stat));
    status.cbInQue = stat.cbInQue;
}

void CSerialPort::Purge(unsigned flags)
{
    Check(PurgeComm(H(m_handle), flags));
}

void CSerialPort::PurgeInput()
{
    Purge(PURGE_RXCLEAR);
}

void CSerialPort::Flush()
{
    Check(FlushFileBuffers(H(m_handle)));
}

// A purge on this synchronous handle would queue behind the very write it is
// meant to end, so nothing is done; the write ends with the line.
void CSerialPort::CancelWrite() noexcept {}

void CSerialPort::RaiseDtr()
{
    ModemLine(H(m_handle), SETDTR);
}

void CSerialPort::LowerDtr()
{
    ModemLine(H(m_handle), CLRDTR);
}

void CSerialPort::SetImmediateReads()
{
    COMMTIMEOUTS timeouts{};
    Check(GetCommTimeouts(H(m_handle), &timeouts));
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = 0;
    Check(SetCommTimeouts(H(m_handle), &timeouts));
}
