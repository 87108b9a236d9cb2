/*
 * Does the record's file work through Win32 calls, with paths and names as wide text inside and
 * UTF-8 towards the callers. Open locks the handle before it wraps it in a WindowsRecordFile, and
 * both reading and appending go through that one handle and its single file position, so each sets
 * the position first. Failures are GetLastError codes, fetched before another call can overwrite
 * them.
 */
#include "record/RecordFile.h"

#include "host/WideText.h"
#include "host/Win32Handle.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>

namespace fs = std::filesystem;

namespace record {

namespace {

using UniqueHandle = UniqueWin32Handle<KernelHandleKind>;

class WindowsRecordFile final : public RecordFile {
public:
    explicit WindowsRecordFile(UniqueHandle file) : m_file(std::move(file)) {}
    // Closing the handle lets go of its lock.

    bool Append(std::string_view bytes, int& error) override
    {
        LARGE_INTEGER end{};
        // ReadAll moves the same position, so an append has to seek to the end each time or it
        // could overwrite earlier lines.
        if (!SetFilePointerEx(m_file.get(), end, nullptr, FILE_END))
            return Failed(error);
        while (!bytes.empty()) {
            DWORD written = 0;
            // WriteFile takes a 32-bit length, so large input goes in parts of at most 1 MiB: 2.5
            // MiB is written as 1, 1 and 0.5.
            const auto part = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
            if (!WriteFile(m_file.get(), bytes.data(), part, &written, nullptr))
                return Failed(error);
            bytes.remove_prefix(written);
        }
        if (!FlushFileBuffers(m_file.get()))
            return Failed(error);
        return true;
    }

    std::optional<std::string> ReadAll(int& error) override
    {
        LARGE_INTEGER start{};
        if (!SetFilePointerEx(m_file.get(), start, nullptr, FILE_BEGIN)) {
            Failed(error);
            return std::nullopt;
        }
        std::string text;
        char buffer[64 * 1024];
        for (;;) {
            DWORD got = 0;
            if (!ReadFile(m_file.get(), buffer, sizeof buffer, &got, nullptr)) {
                Failed(error);
                return std::nullopt;
            }
            if (got == 0)
                return text;
            text.append(buffer, got);
        }
    }

private:
    // Call it straight after the failing call, while GetLastError still tells of that one. It
    // returns false so that Append can return it directly.
    static bool Failed(int& error)
    {
        error = static_cast<int>(GetLastError());
        return false;
    }

    UniqueHandle m_file;
};

// The whole file's range, locked whatever its length becomes.
bool LockFile(HANDLE file, RecordFile::Lock lock, int& error)
{
    // The zeroed OVERLAPPED starts the range at byte 0, and the two MAXDWORD halves make its
    // length the largest 64 bits can hold; a range may reach past the end of the file. Windows
    // enforces the lock on reads and writes through other handles, so the holder must use this
    // one.
    OVERLAPPED at{};
    const DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (lock == RecordFile::Lock::Try ? LOCKFILE_FAIL_IMMEDIATELY : 0);
    if (LockFileEx(file, flags, 0, MAXDWORD, MAXDWORD, &at))
        return true;
    const DWORD code = GetLastError();
    // Both codes become 0, which tells the caller that another holds the file rather than that
    // locking failed.
    error = code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING ? 0 : static_cast<int>(code);
    return false;
}

} // namespace

std::unique_ptr<RecordFile> RecordFile::Open(const fs::path& path, Lock lock, int& error)
{
    error = 0;
    // Shared for reading, writing and deleting: the lock, not the sharing,
    // keeps programs apart, and a finished entry's file may be deleted while
    // another program still has it open to look at it.
    UniqueHandle file(CreateFileW(path.wstring().c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        error = static_cast<int>(GetLastError());
        return nullptr;
    }
    if (!LockFile(file.get(), lock, error))
        return nullptr;
    return std::make_unique<WindowsRecordFile>(std::move(file));
}

bool ReplaceRecordFile(const fs::path& from, const fs::path& to, int& error)
{
    // Without MOVEFILE_REPLACE_EXISTING the move would fail once an older file exists;
    // MOVEFILE_WRITE_THROUGH waits until the move is on the disk.
    if (!MoveFileExW(from.wstring().c_str(), to.wstring().c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = static_cast<int>(GetLastError());
        return false;
    }
    return true;
}

bool RemoveRecordFile(const fs::path& path, int& error)
{
    // Finish and CloseInterrupted delete a file they still hold open, which works because Open
    // shares it for deleting.
    if (!DeleteFileW(path.wstring().c_str())) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
            return true;
        error = static_cast<int>(code);
        return false;
    }
    return true;
}

std::vector<fs::path> RecordFilesStartingWith(const fs::path& folder, std::string_view prefix)
{
    std::vector<fs::path> found;
    const std::wstring wanted = Wide(prefix);
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().native().starts_with(wanted))
            found.push_back(it->path());
    std::sort(found.begin(), found.end());
    return found;
}

fs::path DefaultRecordFolder()
{
    // Asked without a buffer, the call returns the size with the terminator, and 0 when the
    // variable is not set.
    const DWORD size = GetEnvironmentVariableW(L"LOCALAPPDATA", nullptr, 0);
    if (size == 0)
        return {};
    std::wstring folder(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", folder.data(), size);
    // On success the length leaves out the terminator: a 20-character value gives size 21, then
    // length 20. A length of `size` or more means that the value grew between the two calls and
    // was not copied.
    if (length == 0 || length >= size)
        return {};
    folder.resize(length);
    return fs::path(folder) / L"JtKzUpgrader";
}

std::string ComputerName()
{
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(name, &size))
        return {};
    // GetComputerNameW has set `size` to the name's length without its terminator.
    return Utf8(std::wstring_view(name, size));
}

std::string UtcOffset(std::chrono::system_clock::time_point when)
{
    // FILETIME counts 100 ns from 1601, 11644473600 s before 1970.
    const auto ticks = std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
    // A time before 1970 has negative seconds, which wrap as unsigned and come right again once
    // the 1601 offset is added.
    const ULONGLONG utcTicks = (static_cast<ULONGLONG>(ticks) + 11644473600ULL) * 10000000ULL;
    FILETIME utcFile{static_cast<DWORD>(utcTicks), static_cast<DWORD>(utcTicks >> 32)};
    SYSTEMTIME utc{};
    SYSTEMTIME local{};
    FILETIME localFile{};
    if (!FileTimeToSystemTime(&utcFile, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local) ||
        !SystemTimeToFileTime(&local, &localFile))
        return "+00:00";
    const ULONGLONG localTicks = (static_cast<ULONGLONG>(localFile.dwHighDateTime) << 32) | localFile.dwLowDateTime;
    // The local clock reading is turned into ticks as if it were UTC, so the difference is the
    // offset. A minute is 600000000 ticks: one hour ahead gives 36000000000, thus 60 minutes and
    // "+01:00". Both sides are made signed first, as the difference is negative west of UTC.
    const long long minutes = (static_cast<long long>(localTicks) - static_cast<long long>(utcTicks)) / 600000000LL;
    const long long magnitude = minutes < 0 ? -minutes : minutes;
    char text[48] = {};
    std::snprintf(text, sizeof text, "%c%02lld:%02lld", minutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
    return text;
}

unsigned long ProcessId()
{
    return GetCurrentProcessId();
}

} // namespace record
