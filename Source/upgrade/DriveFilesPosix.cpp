#include "upgrade/DriveFiles.h"

#include "host/UniqueFd.h"
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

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

// Reads until `size` bytes came or the file ended; the count read, or -1
// with errno set.
ssize_t ReadFull(int fd, char* data, std::size_t size)
{
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, data + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

// Once written back, the cached pages are clean and can be dropped, so the
// next read has to come from the medium.
void DropCachedPages(int fd)
{
    ::fsync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
}

DriveFileMatch CompareOpenFiles(int source, int drive)
{
    constexpr std::size_t kChunk = std::size_t{64} * 1024;
    std::vector<char> expected(kChunk);
    std::vector<char> found(kChunk);
    for (;;) {
        const ssize_t want = ReadFull(source, expected.data(), kChunk);
        if (want < 0)
            return DriveFileMatch::NoSource;
        const ssize_t got = ReadFull(drive, found.data(), kChunk);
        if (got != want || !std::equal(expected.begin(), expected.begin() + want, found.begin()))
            return DriveFileMatch::Different;
        if (want == 0)
            return DriveFileMatch::Same;
    }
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

DriveFileMatch CompareDriveFile(const std::string& source, const std::string& root, std::string_view name)
{
    UniqueFd from(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!from.valid())
        return DriveFileMatch::NoSource;
    const std::string path = DriveFilePath(root, name);
    UniqueFd drive(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!drive.valid())
        return DriveFileMatch::Different;
    DropCachedPages(drive.get());
    return CompareOpenFiles(from.get(), drive.get());
}
