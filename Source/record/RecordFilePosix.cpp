/*
 * Does the record's file work with POSIX calls. Open makes a descriptor, takes an flock on it
 * unless it only reads, and hands both to a PosixRecordFile, whose life is the lock's life. Reads
 * name their own offset and writes go to the end, so the methods share no file position. Failures
 * come back as errno values, with 0 kept for a lock that another holds.
 */
#include "record/RecordFile.h"

#include "host/UniqueFd.h"
#include "record/RecordLines.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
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
        // Looked at under the lock that Open took, so that no other program that locks the file
        // adds to it between this look and the write.
        const std::optional<bool> torn = EndsInPartOfALine(*this, error);
        if (!torn)
            return false;
        std::string line = *torn ? "\n" : "";
        line.append(bytes);
        // O_APPEND: each write lands at the end, wherever another process
        // left it; the lock keeps two appends from sharing a line.
        std::string_view rest = line;
        while (!rest.empty()) {
            // A write may take only part of the bytes, as on a disk that is nearly full; the loop
            // goes on with what is left, and the next write then tells the error.
            const ssize_t written = ::write(m_fd.get(), rest.data(), rest.size());
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                error = errno;
                return false;
            }
            rest.remove_prefix(static_cast<std::size_t>(written));
        }
        // Flushes the bytes and the new length, without which they could not be read back; times
        // that do not matter for that may stay behind.
        if (::fdatasync(m_fd.get()) != 0) {
            error = errno;
            return false;
        }
        return true;
    }

    std::optional<std::uint64_t> Size(int& error) override
    {
        struct stat st {};
        if (::fstat(m_fd.get(), &st) != 0) {
            error = errno;
            return std::nullopt;
        }
        return static_cast<std::uint64_t>(st.st_size);
    }

    std::optional<std::size_t> ReadAt(std::uint64_t offset, char* buffer, std::size_t size, int& error) override
    {
        for (;;) {
            // pread leaves the file position alone and may give fewer bytes than asked; a signal
            // that comes before any byte is read only means asking again.
            const ssize_t got = ::pread(m_fd.get(), buffer, size, static_cast<off_t>(offset));
            if (got >= 0)
                return static_cast<std::size_t>(got);
            if (errno != EINTR) {
                error = errno;
                return std::nullopt;
            }
        }
    }

    std::uint64_t DataFrom(std::uint64_t offset) override
    {
        // This moves the file position, which disturbs nothing here: pread brings its own offset
        // and O_APPEND ignores the position.
        const off_t data = ::lseek(m_fd.get(), static_cast<off_t>(offset), SEEK_DATA);
        if (data >= 0)
            return static_cast<std::uint64_t>(data);
        // ENXIO: nothing but a hole up to the end.
        if (errno == ENXIO) {
            // The end of the file then stands for the next data, so that a reader skips the whole
            // hole; if the length cannot be had, `offset` makes it read on as usual.
            int error = 0;
            return Size(error).value_or(offset);
        }
        return offset;
    }

private:
    UniqueFd m_fd;
};

int OpenFlags(RecordFile::Opening opening)
{
    switch (opening) {
    case RecordFile::Opening::Shared:
        return O_RDWR | O_CREAT;
    case RecordFile::Opening::NewEntry:
        // O_EXCL makes the call fail with EEXIST when the name is there, which IsTakenName looks
        // for so that the caller can draw another.
        return O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW;
    case RecordFile::Opening::Entry:
        return O_RDWR | O_NOFOLLOW;
    case RecordFile::Opening::Reading:
        return O_RDONLY;
    }
    return O_RDONLY;
}

// flock: the lock belongs to the open file, so that two RecordFiles of one
// process exclude each other as two processes do, and it goes with the
// process however that ends. Asked again and again rather than waited for,
// so that the wait has an end.
bool LockFile(int fd, std::chrono::milliseconds patience, int& error)
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    // The pauses double up to a limit: 1, 2, 4, 8, 16, then 20 ms each. A short hold is noticed
    // soon, and a long one costs few calls.
    auto pause = std::chrono::milliseconds(1);
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK) {
            error = errno;
            return false;
        }
        const auto now = std::chrono::steady_clock::now();
        // Judged after a failed try, so that a patience of zero still gets one try and then
        // returns without sleeping.
        if (now >= deadline) {
            error = 0;
            return false;
        }
        // The last pause is cut to the time left, so that the wait does not run a full pause past
        // the deadline.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace

std::unique_ptr<RecordFile> RecordFile::Open(const fs::path& path, Opening opening, std::chrono::milliseconds patience,
                                             int& error)
{
    error = 0;
    // O_CLOEXEC keeps the descriptor out of programs started later: a copy there would keep the
    // flock alive after this process closed its own. The mode counts only when the file is
    // created.
    UniqueFd fd(::open(path.c_str(), O_APPEND | O_CLOEXEC | OpenFlags(opening), 0600));
    if (!fd.valid()) {
        error = errno;
        return nullptr;
    }
    // On failure `fd` closes the file as it goes out of scope, and `error` already holds what
    // LockFile found.
    if (opening != Opening::Reading && !LockFile(fd.get(), patience, error))
        return nullptr;
    return std::make_unique<PosixRecordFile>(std::move(fd));
}

bool IsMissingFile(int error)
{
    return error == ENOENT;
}

bool IsTakenName(int error)
{
    return error == EEXIST;
}

// Walks down from the root, or from the current folder for a relative path, and makes what is
// missing. EEXIST is no failure: another program may make the same folder between the stat and the
// mkdir.
bool CreateRecordFolder(const fs::path& folder, int& error)
{
    fs::path made = folder.root_path();
    for (const fs::path& part : folder.relative_path()) {
        made /= part;
        struct stat st {};
        if (::stat(made.c_str(), &st) == 0 || ::mkdir(made.c_str(), 0700) == 0 || errno == EEXIST)
            continue;
        error = errno;
        return false;
    }
    // The loop also passes over a plain file that bears the folder's name, so the whole path is
    // looked at once more and must be a folder.
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) {
        error = errno;
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        error = ENOTDIR;
        return false;
    }
    return true;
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
    // An error ends the listing without being told: a missing folder gives an empty list.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().native().starts_with(prefix))
            found.push_back(it->path());
    // The system lists a folder in no promised order.
    std::sort(found.begin(), found.end());
    return found;
}

fs::path DefaultRecordFolder()
{
    // NOLINTNEXTLINE(concurrency-mt-unsafe): the programs never change their environment
    const char* state = std::getenv("XDG_STATE_HOME");
    // A value that is unset, empty or relative is passed over in favour of HOME, so that the
    // record's place never depends on the current folder.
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
    // One byte is held back, so that the zeroed array still ends the text if the name is cut
    // short.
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
    // Seconds east of UTC made into minutes: -19800 gives -330. The sign is written apart from the
    // magnitude 330, which splits into 5 and 30 for "-05:30"; otherwise an offset of half an hour
    // west would lose its minus.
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
