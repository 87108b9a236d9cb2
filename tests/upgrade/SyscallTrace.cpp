/*
 * Replaces a handful of C library file functions in this executable, forwards them to the real
 * ones and, while a TraceScope lives, records each call on the traced folder as a name and a
 * relative path, such as "fsync a.bin". Descriptors are turned back into paths through /proc, and
 * path arguments are resolved to the same canonical form, so both compare with the folder. The
 * folder, the events and the name to keep are shared behind one mutex; an atomic flag, set last
 * and cleared first, opens and shuts the recording. An unlink of the kept name reports success and
 * leaves the file in place.
 */
#include "SyscallTrace.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <mutex>
#include <string_view>

namespace {

struct TraceState {
    std::mutex mutex;
    std::string folder; // canonical, without a trailing separator
    // The last part of a path that unlink must leave alone; empty when there is none.
    std::string keptName;
    Trace events;
};

TraceState& State()
{
    static TraceState state;
    return state;
}

// Checked before anything else, so the wrappers cost one load while no test
// records; Qt and GoogleTest call them too.
std::atomic<bool> g_recording{false};

// The recording itself may reach a wrapper (an allocation that reads a
// file, say); those calls are only forwarded.
thread_local bool t_inWrapper = false;

// RTLD_NEXT searches the libraries after this executable; a plain lookup would find the wrapper
// itself and recurse without end. Without the real function there is nothing to forward to, hence
// the abort.
template <typename Function> Function* Real(const char* name)
{
    auto* function = reinterpret_cast<Function*>(::dlsym(RTLD_NEXT, name));
    if (!function)
        std::abort();
    return function;
}

// The path relative to the traced folder; empty when it lies outside.
std::string Relative(std::string_view path)
{
    // The caller holds the mutex. With the folder "/tmp/a", "/tmp/a/x.bin" gives "x.bin" and the
    // folder itself ".", while "/tmp/ab" gives nothing, because a "b" and not a "/" follows the
    // prefix.
    const std::string& folder = State().folder;
    if (path == folder)
        return ".";
    if (path.size() > folder.size() && path.substr(0, folder.size()) == folder && path[folder.size()] == '/')
        return std::string(path.substr(folder.size() + 1));
    return {};
}

std::string FdPath(int fd)
{
    char target[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    // readlink adds no terminating null, so the string is built from the returned length. Pipes
    // and sockets give names that are no paths and match no folder; a failure gives an empty
    // string, which is not recorded either.
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
    return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string();
}

// An argument's path with its folder resolved as the kernel would; the
// entry itself may be gone already.
std::string ArgumentPath(const char* path)
{
    const std::string text = path;
    const std::size_t slash = text.rfind('/');
    // "a.bin" has the parent ".", "/a.bin" has "/", and "/t/a.bin" has "/t". Only the parent is
    // resolved: unlink acts on a symbolic link itself, not on its target.
    const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : text.substr(0, slash);
    char resolved[PATH_MAX];
    if (!::realpath(parent.c_str(), resolved))
        return {};
    const std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
    return std::string(resolved) + "/" + name;
}

// Runs `record` with errno kept, so the caller sees the real call's errno.
template <typename Record> void Note(Record record)
{
    if (!g_recording.load(std::memory_order_acquire) || t_inWrapper)
        return;
    const int savedErrno = errno;
    // Also keeps this thread from taking the mutex twice, should the recording reach a wrapper
    // while Add holds it.
    t_inWrapper = true;
    record();
    t_inWrapper = false;
    errno = savedErrno;
}

void Add(const char* call, const std::string& absolute)
{
    TraceState& state = State();
    std::lock_guard lock(state.mutex);
    const std::string relative = Relative(absolute);
    if (!relative.empty())
        state.events.push_back(std::string(call) + " " + relative);
}

void NoteFd(const char* call, int fd)
{
    Note([&] { Add(call, FdPath(fd)); });
}

// Guards itself as Note does, but has to return an answer. Only the last part of the path is
// compared, so with "a.bin" kept, "sub/a.bin" is kept as well.
bool KeepsOnUnlink(const char* path)
{
    if (!g_recording.load(std::memory_order_acquire) || t_inWrapper)
        return false;
    const int savedErrno = errno;
    t_inWrapper = true;
    const std::string absolute = ArgumentPath(path);
    TraceState& state = State();
    bool keep = false;
    {
        std::lock_guard lock(state.mutex);
        const std::string relative = Relative(absolute);
        const std::size_t slash = relative.rfind('/');
        keep = !relative.empty() && !state.keptName.empty() &&
               relative.substr(slash == std::string::npos ? 0 : slash + 1) == state.keptName;
    }
    t_inWrapper = false;
    errno = savedErrno;
    return keep;
}

} // namespace

TraceScope::TraceScope(const std::filesystem::path& folder)
{
    TraceState& state = State();
    {
        std::lock_guard lock(state.mutex);
        // Canonical because /proc and realpath give resolved paths: a folder named through a
        // symbolic link would match none of them. A missing folder throws here, before recording
        // starts.
        state.folder = std::filesystem::canonical(folder).string();
        state.keptName.clear();
        state.events.clear();
    }
    g_recording.store(true, std::memory_order_release);
}

TraceScope::~TraceScope()
{
    g_recording.store(false, std::memory_order_release);
    TraceState& state = State();
    std::lock_guard lock(state.mutex);
    state.keptName.clear();
    state.events.clear();
}

// A copy, to be taken while the scope lives: the destructor clears the events.
Trace TraceScope::Events() const
{
    TraceState& state = State();
    std::lock_guard lock(state.mutex);
    return state.events;
}

void TraceScope::KeepOnUnlink(const std::string& name)
{
    TraceState& state = State();
    std::lock_guard lock(state.mutex);
    state.keptName = name;
}

// The wrappers. Their declarations come from the C library's headers; the
// definitions here take the place of its functions in this executable.

extern "C" int open(const char* path, int flags, ...)
{
    mode_t mode = 0;
    // The third argument exists only for these flags, and reading it otherwise is undefined.
    // O_TMPFILE contains the O_DIRECTORY bit, so the whole mask is compared; a test for any bit
    // would also take a plain directory open.
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list arguments;
        va_start(arguments, flags);
        mode = static_cast<mode_t>(va_arg(arguments, int));
        va_end(arguments);
    }
    static auto* real = Real<int(const char*, int, ...)>("open");
    const int fd = real(path, flags, mode);
    // "create" means that O_CREAT was passed, not that the file was new. A failed open has no
    // descriptor to name and is not recorded.
    if (fd >= 0)
        NoteFd((flags & O_CREAT) != 0 ? "create" : "open", fd);
    return fd;
}

extern "C" ssize_t read(int fd, void* data, size_t size)
{
    static auto* real = Real<ssize_t(int, void*, size_t)>("read");
    const ssize_t result = real(fd, data, size);
    // Recorded whatever the result, so the read that meets the end of the file counts too.
    NoteFd("read", fd);
    return result;
}

extern "C" ssize_t write(int fd, const void* data, size_t size)
{
    static auto* real = Real<ssize_t(int, const void*, size_t)>("write");
    const ssize_t result = real(fd, data, size);
    NoteFd("write", fd);
    return result;
}

extern "C" int close(int fd)
{
    // Named before it goes: afterwards the number names nothing.
    NoteFd("close", fd);
    static auto* real = Real<int(int)>("close");
    return real(fd);
}

extern "C" int fsync(int fd)
{
    static auto* real = Real<int(int)>("fsync");
    const int result = real(fd);
    NoteFd("fsync", fd);
    return result;
}

extern "C" int fdatasync(int fd)
{
    static auto* real = Real<int(int)>("fdatasync");
    const int result = real(fd);
    NoteFd("fdatasync", fd);
    return result;
}

extern "C" int posix_fadvise(int fd, off_t offset, off_t length, int advice) noexcept
{
    static auto* real = Real<int(int, off_t, off_t, int)>("posix_fadvise");
    const int result = real(fd, offset, length, advice);
    // A length of 0 reaches to the end of the file, so offset 0 with length 0 covers all of it;
    // advice on a part is recorded as "fadvise".
    const bool dropsAll = advice == POSIX_FADV_DONTNEED && offset == 0 && length == 0;
    NoteFd(dropsAll ? "drop-cache" : "fadvise", fd);
    return result;
}

extern "C" int unlink(const char* path) noexcept
{
    if (KeepsOnUnlink(path)) {
        // Stands as "kept" in the events, so a test can tell it from a real removal although the
        // caller sees success.
        Note([&] { Add("kept", ArgumentPath(path)); });
        return 0;
    }
    static auto* real = Real<int(const char*)>("unlink");
    const int result = real(path);
    // The path can still be resolved after the removal, since only its parent has to exist.
    Note([&] { Add("unlink", ArgumentPath(path)); });
    return result;
}
