#pragma once

#include "firmware/InfoBlock.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

// A valid block as an image carries it: magic and version stored with their
// bytes reversed, CRC little-endian, date and time as text.
inline FirmwareInfoBlock MakeBlock(std::uint8_t major = 1, std::uint8_t minor = 2, std::uint16_t crc = 0xBEEF)
{
    FirmwareInfoBlock b;
    const std::uint8_t magic[] = {0xDE, 0xAD, 0xC0, 0xDE};
    std::copy(std::begin(magic), std::end(magic), b.bytes.begin() + FirmwareInfoBlock::kMagicAt);
    const std::uint8_t version[] = {7, 0, minor, major};
    std::copy(std::begin(version), std::end(version), b.bytes.begin() + FirmwareInfoBlock::kVersionAt);
    b.bytes[FirmwareInfoBlock::kCrcAt] = crc & 0xFF;
    b.bytes[FirmwareInfoBlock::kCrcAt + 1] = crc >> 8;
    const std::string date = "Mar 14 2024", time = "09:26:53";
    std::copy(date.begin(), date.end(), b.bytes.begin() + FirmwareInfoBlock::kDateAt);
    std::copy(time.begin(), time.end(), b.bytes.begin() + FirmwareInfoBlock::kTimeAt);
    return b;
}

// A fresh host directory, removed with everything in it.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "jtkz-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp");
        m_path = pattern;
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// A bare pseudo-terminal: the test holds the master, the code under test
// opens the slave. On Linux the master's termios calls reach the slave's
// settings, so a test reads back what the port set; the pseudo-terminal
// itself always keeps 8 data bits without parity.
class Pty {
public:
    Pty()
    {
        m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0)
            throw std::runtime_error("posix_openpt");
        char name[128];
        ptsname_r(m_master, name, sizeof name);
        m_slave = name;
        // Held so the terminal, and what is set on it, outlives each open of
        // the code under test, as a real port does.
        m_keep = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    ~Pty()
    {
        close(m_keep);
        close(m_master);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;
    int Master() const { return m_master; }
    const std::string& SlavePath() const { return m_slave; }

private:
    int m_master = -1;
    int m_keep = -1;
    std::string m_slave;
};

// Writes to the terminal at path until its output queue takes no more. The
// bytes queued; 0 when it could not be opened or did not fill up.
inline std::size_t FillOutput(const std::string& path)
{
    const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return 0;
    const std::string chunk(4096, 'x');
    std::size_t queued = 0;
    bool full = true;
    // Large writes first, then single bytes: a queue that refuses a large
    // write may still have room for a short frame.
    for (const std::size_t size : {chunk.size(), std::size_t{1}}) {
        ssize_t n;
        while ((n = write(fd, chunk.data(), size)) > 0)
            queued += static_cast<std::size_t>(n);
        full = full && n < 0 && errno == EAGAIN;
    }
    close(fd);
    return full ? queued : 0;
}

// The terminal at path stops taking output, as a USB port whose device no
// longer reads: writes find no room until the end of the test. True when done.
inline bool StopOutput(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool stopped = ioctl(fd, TCXONC, TCOOFF) == 0;
    close(fd);
    return stopped;
}
