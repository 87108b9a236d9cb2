#pragma once

#include <cerrno>
#include <utility>

#include <unistd.h>

// The owner of a POSIX file descriptor: closed exactly once, moved but never
// copied; -1 holds nothing.
class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : m_fd(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        reset(std::exchange(other.m_fd, -1));
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    bool valid() const { return m_fd >= 0; }
    int get() const { return m_fd; }

    void reset(int fd = -1)
    {
        Close();
        m_fd = fd;
    }

    // Returns 0 or the errno of a failed close. EINTR still closes the
    // descriptor on Linux, so it is no error.
    int Close()
    {
        if (m_fd < 0)
            return 0;
        const int result = ::close(m_fd);
        m_fd = -1;
        return result == 0 || errno == EINTR ? 0 : errno;
    }

private:
    int m_fd;
};
