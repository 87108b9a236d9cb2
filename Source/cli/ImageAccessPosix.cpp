#include "cli/ImageAccess.h"

#include "device/SerialException.h"

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class OpenedFile {
public:
    // Without O_NONBLOCK a FIFO would wait here for a writer.
    explicit OpenedFile(const std::string& path) : m_fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {}
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;
    ~OpenedFile()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    int Get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

std::optional<std::string> ImageOpenError(const std::string& path)
{
    const OpenedFile file(path);
    if (file.Get() < 0)
        return SystemErrorText(LastPlatformError());
    // A folder opens for reading here, and only its first read fails.
    struct stat info {};
    if (fstat(file.Get(), &info) == 0 && S_ISDIR(info.st_mode))
        return SystemErrorText(EISDIR);
    return std::nullopt;
}
