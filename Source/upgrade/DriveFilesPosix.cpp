#include "upgrade/DriveFiles.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

class UniqueFd {
public:
    explicit UniqueFd(int fd) : m_fd(fd) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { Close(); }

    bool valid() const { return m_fd >= 0; }
    int get() const { return m_fd; }

    // Returns 0 or the errno of a failed close. EINTR still closes the
    // descriptor on Linux, and the data was synced before, so it is no error.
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

int WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

int CopyBytes(int from, int to)
{
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (got == 0)
            return 0;
        if (const int error = WriteAll(to, buffer, static_cast<std::size_t>(got)))
            return error;
    }
}

// The device reads the drive as soon as it restarts: the folder entry must be
// on the medium, not only in the page cache. Best effort: a filesystem that
// cannot sync folders has nothing more to write.
void SyncFolder(const std::string& folder)
{
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid())
        ::fsync(fd.get());
}

int CopyInto(int source, UniqueFd& destination)
{
    if (const int error = CopyBytes(source, destination.get()))
        return error;
    if (::fsync(destination.get()) != 0)
        return errno;
    return destination.Close();
}

} // namespace

bool DriveFileExists(const std::string& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

FileStatus CopyFileToDrive(const std::string& source, const std::string& root, std::string_view name)
{
    UniqueFd from(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!from.valid())
        return {errno};
    const std::string destination = DriveFilePath(root, name);
    UniqueFd to(::open(destination.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644));
    if (!to.valid())
        return {errno};
    if (const int error = CopyInto(from.get(), to)) {
        // A partial image must not stay: the retry creates the file anew.
        to.Close();
        ::unlink(destination.c_str());
        SyncFolder(root);
        return {error};
    }
    SyncFolder(root);
    return {};
}

FileStatus DeleteDriveFile(const std::string& root, std::string_view name)
{
    const std::string path = DriveFilePath(root, name);
    if (::unlink(path.c_str()) != 0)
        return {errno};
    SyncFolder(root);
    return {};
}

std::string FileErrorText(int error)
{
    // The worker thread asks for these texts; strerror may share one buffer
    // between threads, the error category does not.
    return std::generic_category().message(error);
}
