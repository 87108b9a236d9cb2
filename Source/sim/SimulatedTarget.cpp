/*
 * Plays the serial side of a device on a pseudo-terminal whose slave path is published as a
 * symbolic link for the PC to open. One thread runs Serve: it reads bytes, cuts them into frames
 * and handles each command, while answers go through a queue with due times that the same thread
 * empties. The mutex guards the state this thread shares with the public methods, and hooks are
 * called with it released. A reset or hang-up withdraws the link, and Restart publishes it again
 * after a reset.
 */
#include "sim/SimulatedTarget.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The longest wait for input in one round, and so roughly how late a due answer or a stop request
// is noticed.
constexpr int kPollMs = 2;
constexpr std::uint8_t kFrameStart = 0x55;
constexpr std::uint8_t kInfoRequest = 'W';
constexpr std::uint8_t kReset = 'E';
constexpr std::size_t kFrameHeader = 4; // start, command, 16-bit length

[[noreturn]] void Fail(const char* what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

// Opens a pseudo-terminal; returns the master and fills the slave's path.
int OpenTerminal(std::string& slavePath)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0)
        Fail("posix_openpt");
    // The slave cannot be opened until the master has been granted and unlocked.
    if (grantpt(master) != 0 || unlockpt(master) != 0) {
        close(master);
        Fail("unlockpt");
    }
    // The _r form fills a buffer of the caller's own, so targets created on different threads do
    // not share a static one.
    char name[128];
    if (ptsname_r(master, name, sizeof name) != 0) {
        close(master);
        Fail("ptsname_r");
    }
    slavePath = name;
    return master;
}

// Raw from the start, so nothing the target sends before the PC configures
// the line is echoed back or translated.
int OpenRawSlave(const std::string& path)
{
    const int slave = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave < 0)
        Fail("open slave");
    termios t{};
    if (tcgetattr(slave, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(slave, TCSANOW, &t);
    }
    return slave;
}

void WriteAll(int fd, const std::vector<std::uint8_t>& bytes)
{
    // write() may take only part of the bytes, so it goes on from where it stopped; an interrupted
    // or momentarily full terminal is tried again.
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else if (n < 0 && errno != EINTR && errno != EAGAIN)
            return; // the terminal is gone; the PC hears nothing
    }
}

} // namespace

SimulatedTarget::SimulatedTarget(const fs::path& hostDir, const std::string& friendlyName,
                                 const FirmwareInfoBlock& installed)
    : SimulatedTarget(hostDir, friendlyName, installed, Options{})
{
}

SimulatedTarget::SimulatedTarget(const fs::path& hostDir, const std::string& friendlyName,
                                 const FirmwareInfoBlock& installed, const Options& options)
    : SimulatedTarget(hostDir, friendlyName, installed, options, Hooks{})
{
}

SimulatedTarget::SimulatedTarget(const fs::path& hostDir, const std::string& friendlyName,
                                 const FirmwareInfoBlock& installed, const Options& options, Hooks hooks)
    : m_link(hostDir / "ports" / friendlyName), m_locationFile(hostDir / "port-locations" / friendlyName),
      m_usbLocation(options.usbLocation), m_options(options), m_block(installed), m_resetHook(std::move(hooks.onReset)),
      m_frameHook(std::move(hooks.onFrame))
{
    m_master = OpenTerminal(m_devicePath);
    try {
        // Kept open besides the PC's own descriptor: on Linux a master whose last slave has closed
        // reports a hang-up, so the PC could not close and reopen the port undisturbed.
        m_slave = OpenRawSlave(m_devicePath);
        PublishPort();
    } catch (...) {
        // The destructor does not run for a constructor that throws, so the descriptors are closed
        // here.
        if (m_slave >= 0)
            close(m_slave);
        close(m_master);
        throw;
    }
    // Started last, because the thread uses the descriptors and members set up above.
    m_thread = std::thread(&SimulatedTarget::Serve, this);
}

SimulatedTarget::~SimulatedTarget()
{
    // The thread must have ended before the descriptors are closed, since it polls and writes to
    // them without the lock.
    m_stop = true;
    m_thread.join();
    UnpublishPort();
    if (m_master >= 0)
        close(m_master);
    if (m_slave >= 0)
        close(m_slave);
}

void SimulatedTarget::SetOptions(const Options& options)
{
    // Takes effect from the next answer; those already queued keep their bytes and due time. The
    // USB location was copied at construction and does not change here.
    std::lock_guard lock(m_mutex);
    m_options = options;
}

void SimulatedTarget::SetInstalledBlock(const FirmwareInfoBlock& block)
{
    std::lock_guard lock(m_mutex);
    m_block = block;
}

void SimulatedTarget::Send(std::vector<std::uint8_t> bytes)
{
    std::lock_guard lock(m_mutex);
    // Only queued: the serving thread does the writing in its next round, so bytes from here and
    // answers never mix within one another.
    m_outbox.push_back({std::chrono::steady_clock::now(), std::move(bytes)});
}

std::vector<std::uint8_t> SimulatedTarget::Received() const
{
    std::lock_guard lock(m_mutex);
    return m_received;
}

bool SimulatedTarget::WaitForReceived(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    // Counts raw bytes, including any that form no frame, and returns at once when enough have
    // already arrived.
    return m_receivedChanged.wait_for(lock, timeout, [&] { return m_received.size() >= count; });
}

void SimulatedTarget::OnReset(std::function<void()> hook)
{
    std::lock_guard lock(m_mutex);
    m_resetHook = std::move(hook);
}

int SimulatedTarget::ResetCount() const
{
    std::lock_guard lock(m_mutex);
    return m_resets;
}

void SimulatedTarget::Restart()
{
    std::lock_guard lock(m_mutex);
    // The terminal stayed open through the reset, so the same device path is published again.
    if (m_running)
        return;
    m_running = true;
    PublishPort();
}

bool SimulatedTarget::IsRunning() const
{
    std::lock_guard lock(m_mutex);
    return m_running;
}

void SimulatedTarget::Serve()
{
    std::uint8_t chunk[512];
    while (!m_stop) {
        // Done in every round, with or without input, so a late answer goes out while the PC is
        // silent.
        FlushOutbox();
        // After a hang-up there is nothing to read; the loop idles until the destructor stops it.
        if (m_master < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
            continue;
        }
        pollfd p{m_master, POLLIN, 0};
        if (poll(&p, 1, kPollMs) <= 0 || !(p.revents & POLLIN))
            continue;
        const ssize_t n = read(m_master, chunk, sizeof chunk);
        if (n > 0) {
            TakeInput(chunk, static_cast<std::size_t>(n));
            HandleFrames();
        }
    }
}

void SimulatedTarget::TakeInput(const std::uint8_t* bytes, std::size_t count)
{
    {
        // Received bytes are kept twice: one copy as a record for the callers, the other to be
        // consumed by HandleFrames.
        std::lock_guard lock(m_mutex);
        m_received.insert(m_received.end(), bytes, bytes + count);
        m_pending.insert(m_pending.end(), bytes, bytes + count);
    }
    m_receivedChanged.notify_all();
}

// Handles as many whole frames as have arrived and leaves an incomplete one in m_pending for the
// next read. The lock is taken anew for each frame because handling one may release it.
void SimulatedTarget::HandleFrames()
{
    for (;;) {
        std::unique_lock lock(m_mutex);
        // Bytes before a start byte are dropped, which brings the parser back in step after noise.
        while (!m_pending.empty() && m_pending.front() != kFrameStart)
            m_pending.erase(m_pending.begin());
        if (m_pending.size() < kFrameHeader)
            return;
        // The length is low byte first and excludes the header: with 0x02 and 0x01 in bytes 2 and
        // 3 the payload is 258 bytes and the frame 262.
        const std::size_t length = kFrameHeader + (m_pending[2] | m_pending[3] << 8);
        if (m_pending.size() < length)
            return;
        const std::uint8_t command = m_pending[1];
        // Removed before it is handled, so a frame that arrives while the application is down is
        // discarded and not answered after a restart.
        m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(length));
        if (!m_running)
            continue; // the bootloader does not listen on the serial port
        if (m_frameHook) {
            // Copied and called unlocked, so the hook may use the public methods, which take the
            // same mutex. Answer below needs the lock held again.
            const auto hook = m_frameHook;
            lock.unlock();
            hook(command);
            lock.lock();
        }
        if (command == kInfoRequest) {
            Answer();
        } else if (command == kReset) {
            // Reset locks the mutex itself and would deadlock if it were still held here.
            lock.unlock();
            Reset();
        }
    }
}

// Expects the caller to hold the mutex. It only composes the answer and queues it; FlushOutbox
// sends it.
void SimulatedTarget::Answer()
{
    const Options& o = m_options;
    if (o.reply == Reply::Silent)
        return;
    // Changed on a copy, so a fault switched off later leaves the installed block as it was.
    FirmwareInfoBlock block = m_block;
    if (o.kz1Marker) {
        block.bytes[FirmwareInfoBlock::kFamilyAt] = FirmwareInfoBlock::kKz1Family & 0xFF;
        block.bytes[FirmwareInfoBlock::kFamilyAt + 1] = FirmwareInfoBlock::kKz1Family >> 8;
    }
    if (o.reply == Reply::WrongMagic)
        block.bytes[FirmwareInfoBlock::kMagicAt] ^= 0xFF;

    std::vector<std::uint8_t> answer{'U', 'W', 'E', 0x00, 0x00, 0x40, 0x00, 0x00, 0x40};
    answer.insert(answer.end(), block.bytes.begin(), block.bytes.end());
    // Put in front of everything, so each byte of the answer arrives one place late.
    if (o.reply == Reply::StrayByte)
        answer.insert(answer.begin(), 0x00);
    const bool part = o.reply == Reply::Short || o.reply == Reply::HangUpMidAnswer;
    // partLength counts from the start of the answer: 12 keeps the nine leading bytes and three of
    // the block. The minimum stops resize from padding a short answer with zeros.
    if (part)
        answer.resize(std::min(answer.size(), o.partLength));

    auto due = std::chrono::steady_clock::now();
    if (o.reply == Reply::Late)
        due += o.lateBy;
    // The hang-up travels with the answer, so it happens only after these bytes have been written.
    m_outbox.push_back({due, std::move(answer), o.reply == Reply::HangUpMidAnswer});
}

// The port is withdrawn before the hook runs, so a hook that looks for it finds it gone. The
// terminal itself stays open.
void SimulatedTarget::Reset()
{
    std::function<void()> hook;
    {
        std::lock_guard lock(m_mutex);
        m_running = false;
        ++m_resets;
        UnpublishPort();
        hook = m_resetHook;
    }
    if (hook)
        hook();
}

void SimulatedTarget::FlushOutbox()
{
    // Due entries are moved out under the lock and written without it: a write can block, and
    // HangUp takes the lock itself. Entries not yet due stay queued, so a late answer does not
    // hold up a later Send.
    std::vector<Timed> due;
    {
        std::lock_guard lock(m_mutex);
        const auto now = std::chrono::steady_clock::now();
        for (auto it = m_outbox.begin(); it != m_outbox.end();) {
            if (it->due <= now) {
                due.push_back(std::move(*it));
                it = m_outbox.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const Timed& t : due) {
        // An earlier entry in this batch may have hung up; the rest is then dropped.
        if (m_master < 0)
            return;
        WriteAll(m_master, t.bytes);
        if (t.hangUpAfter)
            HangUp();
    }
}

// The device drops off the bus: the PC's open port reads no more.
void SimulatedTarget::HangUp()
{
    {
        std::lock_guard lock(m_mutex);
        m_running = false;
        UnpublishPort();
    }
    tcdrain(m_master);
    close(m_master);
    close(m_slave);
    // Marks both as closed, so Serve stops polling and the destructor does not close numbers that
    // may by then belong to other files.
    m_master = -1;
    m_slave = -1;
}

void SimulatedTarget::PublishPort()
{
    std::error_code ec;
    fs::create_directories(m_link.parent_path(), ec);
    // A symbolic link cannot be created over an existing name, so one left from an earlier run
    // goes first.
    fs::remove(m_link, ec);
    // The location first: a host that sees the port finds where it hangs.
    if (!m_usbLocation.empty()) {
        fs::create_directories(m_locationFile.parent_path(), ec);
        std::ofstream(m_locationFile) << m_usbLocation;
    }
    fs::create_symlink(m_devicePath, m_link, ec);
    // Only the link's own result is checked; a ports folder that could not be created shows up
    // here as well.
    if (ec)
        throw std::system_error(ec, "publish port " + m_link.string());
}

void SimulatedTarget::UnpublishPort()
{
    // Errors are ignored because the port may already be withdrawn, as when the destructor follows
    // a reset. The link goes before the location, so a listed port does not lose its location
    // first.
    std::error_code ec;
    fs::remove(m_link, ec);
    fs::remove(m_locationFile, ec);
}
