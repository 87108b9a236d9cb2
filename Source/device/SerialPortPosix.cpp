#include "device/PortHolders.h"
#include "device/SerialException.h"
#include "device/SerialPort.h"
#include "device/TermiosSettings.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// How long a write may wait for room in the output queue before it fails.
constexpr int kWriteStallMs = 2000;
constexpr int kWriteSliceMs = 10;

void Check(int result)
{
    if (result < 0)
        ThrowSerialException();
}

std::optional<speed_t> SpeedConstant(std::uint32_t baud)
{
    struct Rate {
        std::uint32_t baud;
        speed_t constant;
    };
    static constexpr Rate kRates[] = {
        {50, B50},         {75, B75},       {110, B110},     {134, B134},     {150, B150},       {200, B200},
        {300, B300},       {600, B600},     {1200, B1200},   {1800, B1800},   {2400, B2400},     {4800, B4800},
        {9600, B9600},     {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400},
#ifdef B460800
        {460800, B460800},
#endif
#ifdef B921600
        {921600, B921600},
#endif
    };
    for (const Rate& r : kRates)
        if (r.baud == baud)
            return r.constant;
    return std::nullopt;
}

void SetParity(termios& t, int parity)
{
    tcflag_t mark = 0;
#ifdef CMSPAR
    mark = CMSPAR;
#endif
    switch (parity) {
    case SerialParity::kNone:
        t.c_cflag &= ~(PARENB | PARODD | mark);
        return;
    case SerialParity::kEven:
        t.c_cflag = (t.c_cflag & ~(PARODD | mark)) | PARENB;
        return;
    case SerialParity::kOdd:
        t.c_cflag = (t.c_cflag & ~mark) | PARENB | PARODD;
        return;
    case SerialParity::kMark:
    case SerialParity::kSpace:
        if (mark == 0)
            ThrowSerialException(EINVAL);
        t.c_cflag = (t.c_cflag & ~PARODD) | PARENB | mark | (parity == SerialParity::kMark ? PARODD : 0);
        return;
    default:
        return; // other codes leave the parity as the port had it
    }
}

void SetDataBits(termios& t, std::uint8_t dataBits)
{
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    if (dataBits < 5 || dataBits > 8)
        ThrowSerialException(EINVAL);
    t.c_cflag = (t.c_cflag & ~CSIZE) | kSizes[dataBits - 5];
}

void SetStopBits(termios& t, int stopBits)
{
    switch (stopBits) {
    case SerialStopBits::kOne:
        t.c_cflag &= ~CSTOPB;
        return;
    case SerialStopBits::kOneAndHalf:
        ThrowSerialException(EINVAL);
    case SerialStopBits::kTwo:
        t.c_cflag |= CSTOPB;
        return;
    default:
        return;
    }
}

void SetFlowControl(termios& t, int flow)
{
    switch (flow) {
    case SerialFlow::kNone:
        t.c_cflag &= ~CRTSCTS;
        t.c_iflag &= ~(IXON | IXOFF);
        return;
    case SerialFlow::kCtsRts:
    case SerialFlow::kCtsDtr:
        t.c_cflag |= CRTSCTS;
        t.c_iflag &= ~(IXON | IXOFF);
        return;
    case SerialFlow::kDsrRts:
    case SerialFlow::kDsrDtr:
        ThrowSerialException(EINVAL); // the terminal interface has no DSR flow control
    case SerialFlow::kXonXoff:
        t.c_cflag &= ~CRTSCTS;
        t.c_iflag |= IXON | IXOFF;
        t.c_cc[VSTART] = 17;
        t.c_cc[VSTOP] = 19;
        return;
    default:
        return;
    }
}

// Bytes pass unchanged in both directions, as they do through a Windows port.
void MakeRaw(termios& t)
{
    t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXANY | IMAXBEL);
#ifdef IUCLC
    t.c_iflag &= ~IUCLC;
#endif
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag |= CREAD | CLOCAL;
}

// A terminal without modem-control lines (a pseudo-terminal) has no DTR to
// move; that is no failure of the port.
void ModemLine(int fd, unsigned long request, int bits)
{
    if (ioctl(fd, request, &bits) == 0)
        return;
    const std::uint32_t error = LastPlatformError();
    if (error != ENOTTY && error != EINVAL)
        ThrowSerialException(error);
}

// In short slices, so that a cancel from another thread ends the wait at once.
void WaitWritable(int fd, const std::atomic<bool>& cancelled)
{
    for (int waited = 0; waited < kWriteStallMs; waited += kWriteSliceMs) {
        if (cancelled.load(std::memory_order_acquire))
            ThrowSerialException(ECANCELED);
        pollfd p{fd, POLLOUT, 0};
        const int ready = poll(&p, 1, kWriteSliceMs);
        if (ready > 0)
            return;
        if (ready < 0 && errno != EINTR)
            ThrowSerialException();
    }
    ThrowSerialException(ETIMEDOUT);
}

} // namespace

void ApplyLineSettings(termios& t, std::uint32_t baud, int parity, std::uint8_t dataBits, int stopBits, int flowControl)
{
    MakeRaw(t);
    const std::optional<speed_t> speed = SpeedConstant(baud);
    if (!speed)
        ThrowSerialException(EINVAL);
    Check(cfsetispeed(&t, *speed));
    Check(cfsetospeed(&t, *speed));
    SetParity(t, parity);
    SetDataBits(t, dataBits);
    SetStopBits(t, stopBits);
    SetFlowControl(t, flowControl);
}

struct CSerialPort::Platform {
    int fd = -1;
    std::optional<termios> saved;
};

PortTrouble TroubleOf(std::uint32_t code)
{
    switch (code) {
    case EACCES:
    case EPERM:
        return PortTrouble::NotAllowed;
    case EBUSY:
        return PortTrouble::InUse;
    default:
        return PortTrouble::Other;
    }
}

std::string PortDisplayName(const PortId& port)
{
    return port;
}

CSerialPort::CSerialPort() : m_platform(std::make_unique<Platform>()) {}

CSerialPort::~CSerialPort()
{
    Close();
}

bool CSerialPort::IsOpen() const
{
    return m_platform->fd >= 0;
}

void CSerialPort::Open(const PortId& port, std::uint32_t baud, int parity, std::uint8_t dataBits, int stopBits,
                       int flowControl, bool overlapped)
{
    // The claim below would keep this program's own second descriptor out.
    Close();
    const int fd = open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const std::uint32_t error = port.empty() ? ENOENT : LastPlatformError();
        // The claim of a program that opened the port first refuses everyone
        // else; naming it tells the user which program to quit.
        throw CSerialException(error, error == EBUSY ? FindPortHolders(port, getpid()) : std::vector<PortHolder>{});
    }
    // The claim below keeps out only programs that come later; one that had
    // the port first would share its bytes with this one.
    if (std::vector<PortHolder> holders = FindPortHolders(port, getpid()); !holders.empty()) {
        close(fd);
        throw CSerialException(EBUSY, std::move(holders));
    }
    m_platform->fd = fd;
    m_overlapped = overlapped;
    m_writeCancelled.store(false, std::memory_order_release);
    Check(ioctl(fd, TIOCEXCL));

    termios t{};
    Check(tcgetattr(fd, &t));
    m_platform->saved = t;

    ApplyLineSettings(t, baud, parity, dataBits, stopBits, flowControl);
    Check(tcsetattr(fd, TCSANOW, &t));
}

void CSerialPort::Close() noexcept
{
    if (!IsOpen())
        return;
    const int fd = m_platform->fd;
    // The frame's wait is over when the port closes; what is still unsent
    // would only hold the close, and a restore that waited for it likewise.
    tcflush(fd, TCOFLUSH);
    if (m_platform->saved)
        tcsetattr(fd, TCSANOW, &*m_platform->saved);
    // The claim outlives this descriptor while anyone else holds the terminal.
    ioctl(fd, TIOCNXCL);
    close(fd);
    m_platform->saved.reset();
    m_platform->fd = -1;
    m_overlapped = false;
}

std::uint32_t CSerialPort::Read(void* buffer, std::uint32_t count)
{
    for (;;) {
        const ssize_t n = read(m_platform->fd, buffer, count);
        if (n >= 0)
            return static_cast<std::uint32_t>(n);
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        if (errno != EINTR)
            ThrowSerialException();
    }
}

std::uint32_t CSerialPort::Write(const void* buffer, std::uint32_t count)
{
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    std::uint32_t done = 0;
    while (done < count) {
        const ssize_t n = write(m_platform->fd, bytes + done, count - done);
        if (n > 0) {
            done += static_cast<std::uint32_t>(n);
        } else if (n == 0) {
            // A terminal that takes nothing without an error would keep this
            // loop spinning.
            ThrowSerialException(EIO);
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            WaitWritable(m_platform->fd, m_writeCancelled);
        } else if (errno != EINTR) {
            ThrowSerialException();
        }
    }
    return done;
}

void CSerialPort::QueryStatus(SerialStatus& status)
{
    int waiting = 0;
    Check(ioctl(m_platform->fd, FIONREAD, &waiting));
    status.cbInQue = static_cast<std::uint32_t>(waiting);
}

void CSerialPort::Purge(unsigned flags)
{
    // There are no overlapped transfers to abort; only the clear flags act.
    const bool rx = flags & SerialPurge::kRxClear;
    const bool tx = flags & SerialPurge::kTxClear;
    if (!rx && !tx) {
        termios t{};
        Check(tcgetattr(m_platform->fd, &t)); // still fails on a closed port
        return;
    }
    Check(tcflush(m_platform->fd, rx && tx ? TCIOFLUSH : rx ? TCIFLUSH : TCOFLUSH));
}

void CSerialPort::PurgeInput()
{
    Purge(SerialPurge::kRxClear);
}

void CSerialPort::Flush()
{
    Check(tcdrain(m_platform->fd));
}

void CSerialPort::CancelWrite() noexcept
{
    m_writeCancelled.store(true, std::memory_order_release);
    if (IsOpen())
        tcflush(m_platform->fd, TCOFLUSH);
}

void CSerialPort::RaiseDtr()
{
    ModemLine(m_platform->fd, TIOCMBIS, TIOCM_DTR);
}

void CSerialPort::LowerDtr()
{
    ModemLine(m_platform->fd, TIOCMBIC, TIOCM_DTR);
}

void CSerialPort::SetImmediateReads()
{
    termios t{};
    Check(tcgetattr(m_platform->fd, &t));
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    Check(tcsetattr(m_platform->fd, TCSANOW, &t));
}
