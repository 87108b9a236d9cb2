/*
 * Carries out the record's file work through POSIX calls and looks up the folder, host name, UTC
 * offset and process id it needs. Open takes the flock before it wraps the descriptor in a
 * PosixRecordFile, so whoever holds such an object also holds the lock. Operations with an `error`
 * parameter hand back errno; the lookups fall back to an empty value or "+00:00".
 */
#include "record/RecordFile.h"

#include "host/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

namespace fs = std::filesystem;

namespace record {

namespace {

class PosixRecordFile final : public RecordFile {
public:
    // Closing the file lets go of its lock.
    explicit PosixRecordFile(UniqueFd fd) : m_fd(std::move(fd)) {}

    bool Append(std::string_view bytes, int& error) override
    {
        // O_APPEND: each write lands at the end, wherever another process
        // left it; the lock keeps two appends from sharing a line.
        while (!bytes.empty()) {
            const ssize_t written = ::write(m_fd.get(), bytes.data(), bytes.size());
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                error = errno;
                return false;
            }
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
        // A finished write may still sit in the system's cache; fdatasync forces out the data and
        // the new file size needed to find it again.
        if (::fdatasync(m_fd.get()) != 0) {
            error = errno;
            return false;
        }
        return true;
    }

    std::optional<std::string> ReadAll(int& error) override
    {
        std::string text;
        char buffer[64 * 1024];
        for (off_t at = 0;;) {
            // pread takes its own offset and leaves the descriptor's position alone. A short read
            // only moves `at` on; 0 bytes marks the end.
            const ssize_t got = ::pread(m_fd.get(), buffer, sizeof buffer, at);
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                error = errno;
                return std::nullopt;
            }
            if (got == 0)
                return text;
            text.append(buffer, static_cast<std::size_t>(got));
            at += got;
        }
    }

private:
    UniqueFd m_fd;
};

// flock: the lock belongs to the open file, so that two RecordFiles of one
// process exclude each other as two processes do, and it goes with the
// process however that ends.
bool LockFile(int fd, RecordFile::Lock lock, int& error)
{
    const int operation = LOCK_EX | (lock == RecordFile::Lock::Try ? LOCK_NB : 0);
    while (::flock(fd, operation) != 0) {
        if (errno == EINTR)
            continue;
        // With LOCK_NB a held lock gives EWOULDBLOCK, told as 0 so that CloseInterrupted can skip
        // a busy file but stop at a real failure.
        error = errno == EWOULDBLOCK ? 0 : errno;
        return false;
    }
    return true;
}

} // namespace

std::unique_ptr<RecordFile> RecordFile::Open(const fs::path& path, Lock lock, int& error)
{
    error = 0;
    // O_CLOEXEC keeps a program started from this one from inheriting the descriptor, which would
    // keep the lock alive after this process closed its own.
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    if (!fd.valid()) {
        error = errno;
        return nullptr;
    }
    if (!LockFile(fd.get(), lock, error))
        return nullptr;
    return std::make_unique<PosixRecordFile>(std::move(fd));
}

bool ReplaceRecordFile(const fs::path& from, const fs::path& to, int& error)
{
    if (::rename(from.c_str(), to.c_str()) != 0) {
        error = errno;
        return false;
    }
    return true;
}

bool RemoveRecordFile(const fs::path& path, int& error)
{
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        error = errno;
        return false;
    }
    return true;
}

std::vector<fs::path> RecordFilesStartingWith(const fs::path& folder, std::string_view prefix)
{
    std::vector<fs::path> found;
    std::error_code ec;
    // A missing folder sets `ec` and gives an empty list; an error part way ends the list with
    // what was found so far.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().native().starts_with(prefix))
            found.push_back(it->path());
    std::sort(found.begin(), found.end());
    return found;
}

fs::path DefaultRecordFolder()
{
    // NOLINTNEXTLINE(concurrency-mt-unsafe): the programs never change their environment
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && *state == '/')
        return fs::path(state) / "jtkz-upgrader";
    const char* home = std::getenv("HOME"); // NOLINT(concurrency-mt-unsafe): as above
    if (home && *home == '/')
        return fs::path(home) / ".local" / "state" / "jtkz-upgrader";
    return {};
}

std::string ComputerName()
{
    char name[256] = {};
    // A name cut to fit may come without a terminator; the last byte is withheld from gethostname
    // and stays zero.
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

std::string UtcOffset(std::chrono::system_clock::time_point when)
{
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    if (!::localtime_r(&t, &local))
        return "+00:00";
    // tm_gmtoff counts seconds east of UTC: -19800 gives -330 minutes, and the magnitude 330
    // splits into 5 and 30 for "-05:30". The sign is printed apart, as an hour of 0 could not
    // carry it.
    const long minutes = local.tm_gmtoff / 60;
    const long magnitude = minutes < 0 ? -minutes : minutes;
    char text[48] = {};
    std::snprintf(text, sizeof text, "%c%02ld:%02ld", minutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
    return text;
}

unsigned long ProcessId()
{
    return static_cast<unsigned long>(::getpid());
}

} // namespace record
