/*
 * Does the record's file work with Win32 calls. Open creates the handle, locks it unless it only
 * reads, and gives it to a WindowsRecordFile, which keeps the lock until it is destroyed. Paths
 * and names go to the system as wide text, and the computer's name comes back as UTF-8. Failures
 * are GetLastError codes, fetched before another call can replace them; 0 from a failed Open means
 * that another program holds the lock.
 */
#include "record/RecordFile.h"

#include "host/WideText.h"
#include "host/Win32Handle.h"
#include "record/RecordLines.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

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
        // Goes before the move to the end below, because reading the last byte moves the position
        // of this handle too.
        const std::optional<bool> torn = EndsInPartOfALine(*this, error);
        if (!torn)
            return false;
        std::string line = *torn ? "\n" : "";
        line.append(bytes);
        LARGE_INTEGER end{};
        // The handle is not opened for appending, so the position must be set for each append. The
        // lock keeps the end where it is until the bytes are written.
        if (!SetFilePointerEx(m_file.get(), end, nullptr, FILE_END))
            return Failed(error);
        std::string_view rest = line;
        while (!rest.empty()) {
            DWORD written = 0;
            // WriteFile counts in 32 bits, so a long text goes out in parts of at most 1 MiB: one
            // of 2.5 MiB takes three writes.
            const auto part = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 1u << 20));
            if (!WriteFile(m_file.get(), rest.data(), part, &written, nullptr))
                return Failed(error);
            rest.remove_prefix(written);
        }
        // Without this the bytes could still sit in the system's cache when the caller is told
        // that they are kept.
        if (!FlushFileBuffers(m_file.get()))
            return Failed(error);
        return true;
    }

    std::optional<std::uint64_t> Size(int& error) override
    {
        LARGE_INTEGER size{};
        if (!GetFileSizeEx(m_file.get(), &size)) {
            Failed(error);
            return std::nullopt;
        }
        return static_cast<std::uint64_t>(size.QuadPart);
    }

    std::optional<std::size_t> ReadAt(std::uint64_t offset, char* buffer, std::size_t size, int& error) override
    {
        OVERLAPPED at{};
        // The offset is passed in two halves: 5 GiB, 0x140000000, becomes 0x40000000 in Offset and
        // 1 in OffsetHigh.
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD got = 0;
        // A larger request is answered in part, so a caller has to go on from the count returned,
        // as ForEachLine does.
        const auto part = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 20));
        if (!ReadFile(m_file.get(), buffer, part, &got, &at)) {
            // With an offset given, a read at or past the end fails with this code instead of
            // giving zero bytes; it is turned into the 0 that RecordFile promises.
            if (GetLastError() == ERROR_HANDLE_EOF)
                return 0;
            Failed(error);
            return std::nullopt;
        }
        return got;
    }

    // Sparse record files come from other hands only; reading their holes
    // takes time, never memory.
    std::uint64_t DataFrom(std::uint64_t offset) override { return offset; }

private:
    // Must come right after the call that failed, since a later system call may overwrite its
    // code. Returns false so that a bool method can pass it straight on.
    static bool Failed(int& error)
    {
        error = static_cast<int>(GetLastError());
        return false;
    }

    UniqueHandle m_file;
};

// CREATE_NEW fails when the name is there, which IsTakenName recognises; OPEN_EXISTING fails when
// it is not, which IsMissingFile recognises.
DWORD Disposition(RecordFile::Opening opening)
{
    switch (opening) {
    case RecordFile::Opening::Shared:
        return OPEN_ALWAYS;
    case RecordFile::Opening::NewEntry:
        return CREATE_NEW;
    case RecordFile::Opening::Entry:
    case RecordFile::Opening::Reading:
        return OPEN_EXISTING;
    }
    return OPEN_EXISTING;
}

// An entry's file is opened as the link itself when it is one, which then
// fails to lock or read as an entry and is passed over.
DWORD Flags(RecordFile::Opening opening)
{
    // For the shared files and for reading, a link is followed as usual.
    const bool entry = opening == RecordFile::Opening::NewEntry || opening == RecordFile::Opening::Entry;
    return FILE_ATTRIBUTE_NORMAL | (entry ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
}

// The whole file's range, locked whatever its length becomes; asked again
// and again rather than waited for, so that the wait has an end.
bool LockFile(HANDLE file, std::chrono::milliseconds patience, int& error)
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        // The zeroed offset starts the range at the first byte, and the two MAXDWORD halves give
        // its length. A lock may reach past the end of the file, so bytes appended later are
        // covered as well.
        OVERLAPPED at{};
        if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &at))
            return true;
        const DWORD code = GetLastError();
        // Both codes mean that another handle holds the range; any other one is a real failure,
        // and waiting would not help.
        if (code != ERROR_LOCK_VIOLATION && code != ERROR_IO_PENDING) {
            error = static_cast<int>(code);
            return false;
        }
        const auto now = std::chrono::steady_clock::now();
        // Checked after a try, so that zero patience means exactly one try.
        if (now >= deadline) {
            error = 0;
            return false;
        }
        // Sleep takes whole milliseconds. Rounding up turns a remaining 0.4 ms into 1; rounding
        // down would give 0 and spin until the deadline.
        Sleep(static_cast<DWORD>(std::chrono::ceil<std::chrono::milliseconds>(
                                     std::min<std::chrono::steady_clock::duration>(pause, deadline - now))
                                     .count()));
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
}

} // namespace

std::unique_ptr<RecordFile> RecordFile::Open(const fs::path& path, Opening opening, std::chrono::milliseconds patience,
                                             int& error)
{
    error = 0;
    // Shared for reading, writing and deleting: the lock, not the sharing,
    // keeps programs apart, and a finished entry's file may be deleted while
    // another program still has it open to look at it. %LOCALAPPDATA% is
    // the user's own: the files take its permissions.
    const DWORD access = opening == Opening::Reading ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
    // Only the access, the disposition and the link flag depend on `opening`.
    UniqueHandle file(CreateFileW(path.wstring().c_str(), access,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, Disposition(opening),
                                  Flags(opening), nullptr));
    if (!file.valid()) {
        error = static_cast<int>(GetLastError());
        return nullptr;
    }
    // When the lock is not had, `file` closes the handle on return and the code from LockFile
    // stands.
    if (opening != Opening::Reading && !LockFile(file.get(), patience, error))
        return nullptr;
    return std::make_unique<WindowsRecordFile>(std::move(file));
}

bool IsMissingFile(int error)
{
    // The second code comes when a folder on the way is missing, not just the file itself.
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool IsTakenName(int error)
{
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
}

bool CreateRecordFolder(const fs::path& folder, int& error)
{
    fs::path made = folder.root_path();
    for (const fs::path& part : folder.relative_path()) {
        made /= part;
        if (GetFileAttributesW(made.c_str()) != INVALID_FILE_ATTRIBUTES)
            continue;
        // Another program may have made the folder since the look above; that counts as made.
        if (!CreateDirectoryW(made.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
            error = static_cast<int>(GetLastError());
            return false;
        }
    }
    // A plain file in the folder's place passes the loop, since it has attributes too. Here it is
    // told apart and reported as ERROR_DIRECTORY, because no call failed that would have left a
    // code.
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        error = attributes == INVALID_FILE_ATTRIBUTES ? static_cast<int>(GetLastError()) : ERROR_DIRECTORY;
        return false;
    }
    return true;
}

bool ReplaceRecordFile(const fs::path& from, const fs::path& to, int& error)
{
    // Write-through makes the call return only once the move is done on the disk, so that what
    // follows a rotation can build on it.
    if (!MoveFileExW(from.wstring().c_str(), to.wstring().c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = static_cast<int>(GetLastError());
        return false;
    }
    return true;
}

bool RemoveRecordFile(const fs::path& path, int& error)
{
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
    // File names are wide here, so the prefix is converted once and compared in their form.
    const std::wstring wanted = Wide(prefix);
    std::error_code ec;
    // A folder that is missing or cannot be listed ends the loop at once and gives an empty list.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().native().starts_with(wanted))
            found.push_back(it->path());
    std::sort(found.begin(), found.end());
    return found;
}

fs::path DefaultRecordFolder()
{
    // Asked without a buffer, the call returns the size with the closing null: 9 for an
    // eight-character value. The second call returns the length without it, 8.
    const DWORD size = GetEnvironmentVariableW(L"LOCALAPPDATA", nullptr, 0);
    if (size == 0)
        return {};
    std::wstring folder(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", folder.data(), size);
    // A length that reaches the size means that the value grew between the two calls and was not
    // copied.
    if (length == 0 || length >= size)
        return {};
    // Drops the place of the closing null, which would otherwise become part of the path.
    folder.resize(length);
    return fs::path(folder) / L"JtKzUpgrader";
}

std::string ComputerName()
{
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    // Goes in as the room in the buffer, null included, and comes back as the name's length
    // without it.
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(name, &size))
        return {};
    return Utf8(std::wstring_view(name, size));
}

std::string UtcOffset(std::chrono::system_clock::time_point when)
{
    // FILETIME counts 100 ns from 1601, 11644473600 s before 1970.
    const auto ticks = std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
    const ULONGLONG utcTicks = (static_cast<ULONGLONG>(ticks) + 11644473600ULL) * 10000000ULL;
    FILETIME utcFile{static_cast<DWORD>(utcTicks), static_cast<DWORD>(utcTicks >> 32)};
    SYSTEMTIME utc{};
    SYSTEMTIME local{};
    FILETIME localFile{};
    // The null stands for the computer's current time zone. The offset is had by converting the
    // moment to local time and subtracting, so that daylight saving at `when` is counted in.
    if (!FileTimeToSystemTime(&utcFile, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local) ||
        !SystemTimeToFileTime(&local, &localFile))
        return "+00:00";
    const ULONGLONG localTicks = (static_cast<ULONGLONG>(localFile.dwHighDateTime) << 32) | localFile.dwLowDateTime;
    // A minute has 600000000 ticks. Five and a half hours behind UTC is -198000000000 ticks, so
    // -330 minutes, written "-05:30". The subtraction is done signed, since local time may be the
    // smaller.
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
