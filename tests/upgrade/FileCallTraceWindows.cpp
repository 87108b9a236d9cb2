/*
 * Hooks five ntdll file calls and keeps a list of those that touch files under the watched
 * folders. A successful open under such a folder enters its handle and path in a table; writes,
 * flushes and closes carry no path, so they are matched to a file through that table. Everything
 * lives in one global state behind one lock, since the hooks are plain functions with no object to
 * reach. A FileCallTrace clears that state, puts the hooks in and only then starts recording; its
 * destructor stops recording before it drops the hooks.
 */
#include "FileCallTraceWindows.h"

#include <windows.h>

#include <winternl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <stdexcept>

namespace {

using NtCreateFileCall = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, PLARGE_INTEGER,
                                          ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
using NtOpenFileCall = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, ULONG, ULONG);
using NtWriteFileCall = NTSTATUS(NTAPI*)(HANDLE, HANDLE, PVOID, PVOID, PIO_STATUS_BLOCK, PVOID, ULONG, PLARGE_INTEGER,
                                         PULONG);
using NtFlushBuffersFileCall = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK);
using NtCloseCall = NTSTATUS(NTAPI*)(HANDLE);

// Shared by the hooks, which any thread may run. The lock is a slim
// reader/writer lock: it owns no handle, so a close made while it is held
// cannot come back into the close hook for it.
struct State {
    SRWLOCK lock = SRWLOCK_INIT;
    // While false the hooks still forward, but add nothing to the calls.
    bool recording = false;
    std::vector<std::string> folders; // upper case
    // Handles opened under the folders and not yet closed, with their paths. A handle opened
    // before the trace began is not here, so its writes and flushes go unrecorded.
    std::map<HANDLE, std::string> open;
    std::vector<FileCall> calls;
};

State g_state;

// Set once and kept: a hook still running on another thread after the trace
// ended forwards to them.
NtCreateFileCall g_ntCreateFile = nullptr;
NtOpenFileCall g_ntOpenFile = nullptr;
NtWriteFileCall g_ntWriteFile = nullptr;
NtFlushBuffersFileCall g_ntFlushBuffersFile = nullptr;
NtCloseCall g_ntClose = nullptr;

// Holds the state's lock for a scope. The lock is not recursive: a thread that has one Locked
// alive must not make another, nor make a file call that ends in a hook.
class Locked {
public:
    Locked() { AcquireSRWLockExclusive(&g_state.lock); }
    ~Locked() { ReleaseSRWLockExclusive(&g_state.lock); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
};

std::string Upper(std::string text)
{
    // The cast to unsigned char matters: toupper is undefined for negative values, which UTF-8
    // bytes above 0x7F would be in a signed char.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

std::string Utf8(const UNICODE_STRING& name)
{
    // Length counts bytes, and the buffer need not end in a null: "E:\" has Length 6, so 3
    // characters are converted. The first conversion only measures; a failure there gives 0 and so
    // an empty string.
    const int length = name.Length / sizeof(WCHAR);
    const int size = WideCharToMultiByte(CP_UTF8, 0, name.Buffer, length, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(std::max(size, 0)), '\0');
    WideCharToMultiByte(CP_UTF8, 0, name.Buffer, length, text.data(), size, nullptr, nullptr);
    return text;
}

// The path an open names, as the Win32 layer gave it; empty for one made
// relative to a folder handle, which the file code never makes.
std::string PathOf(const OBJECT_ATTRIBUTES* attributes)
{
    if (!attributes || !attributes->ObjectName || attributes->RootDirectory)
        return {};
    std::string path = Utf8(*attributes->ObjectName);
    if (path.rfind("\\??\\", 0) == 0)
        path.erase(0, 4);
    return path;
}

// Reads the folders, so the caller must hold the lock. Both sides are in upper case:
// "e:\firmware.bin" starts with "E:\" and is watched.
bool Watched(const std::string& path)
{
    const std::string upper = Upper(path);
    return std::any_of(g_state.folders.begin(), g_state.folders.end(),
                       [&](const std::string& folder) { return upper.rfind(folder, 0) == 0; });
}

void RecordOpen(NTSTATUS status, const HANDLE* handle, ACCESS_MASK access, const OBJECT_ATTRIBUTES* attributes,
                ULONG disposition, ULONG options)
{
    // Errors and warnings are negative. A failed open leaves no handle worth reading, so this test
    // comes before *handle is touched.
    if (status < 0)
        return;
    const std::string path = PathOf(attributes);
    const Locked locked;
    if (!g_state.recording || path.empty() || !Watched(path))
        return;
    // Assigned, not inserted: if the value is still in the table from an earlier file, the new
    // path must win.
    g_state.open[*handle] = path;
    g_state.calls.push_back({FileCall::Kind::Open, path, access, disposition, options});
}

// The table is the filter here: a handle found in it was opened under a watched folder, so no path
// is checked again. The three zeros are the fields that only an open fills.
void RecordOnHandle(NTSTATUS status, HANDLE handle, FileCall::Kind kind)
{
    if (status < 0)
        return;
    const Locked locked;
    const auto file = g_state.open.find(handle);
    if (g_state.recording && file != g_state.open.end())
        g_state.calls.push_back({kind, file->second, 0, 0, 0});
}

NTSTATUS NTAPI TracedCreateFile(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes, PIO_STATUS_BLOCK io,
                                PLARGE_INTEGER size, ULONG fileAttributes, ULONG share, ULONG disposition,
                                ULONG options, PVOID ea, ULONG eaLength)
{
    const NTSTATUS status =
        g_ntCreateFile(handle, access, attributes, io, size, fileAttributes, share, disposition, options, ea, eaLength);
    RecordOpen(status, handle, access, attributes, disposition, options);
    return status;
}

NTSTATUS NTAPI TracedOpenFile(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes, PIO_STATUS_BLOCK io,
                              ULONG share, ULONG options)
{
    const NTSTATUS status = g_ntOpenFile(handle, access, attributes, io, share, options);
    // NtOpenFile takes no disposition, as it opens existing files only; FILE_OPEN lets its records
    // be judged like those of NtCreateFile.
    RecordOpen(status, handle, access, attributes, FILE_OPEN, options);
    return status;
}

NTSTATUS NTAPI TracedWriteFile(HANDLE handle, HANDLE event, PVOID apc, PVOID apcContext, PIO_STATUS_BLOCK io,
                               PVOID buffer, ULONG length, PLARGE_INTEGER offset, PULONG key)
{
    const NTSTATUS status = g_ntWriteFile(handle, event, apc, apcContext, io, buffer, length, offset, key);
    // A pending status is not negative, so an asynchronous write is recorded once accepted,
    // perhaps before it completes.
    RecordOnHandle(status, handle, FileCall::Kind::Write);
    return status;
}

NTSTATUS NTAPI TracedFlushBuffersFile(HANDLE handle, PIO_STATUS_BLOCK io)
{
    const NTSTATUS status = g_ntFlushBuffersFile(handle, io);
    RecordOnHandle(status, handle, FileCall::Kind::Flush);
    return status;
}

// The handle leaves the table before it is closed: once closed, its value
// may come back at once from another thread's open.
NTSTATUS NTAPI TracedClose(HANDLE handle)
{
    {
        const Locked locked;
        const auto file = g_state.open.find(handle);
        if (file != g_state.open.end()) {
            // The entry goes even when nothing is being recorded, so that a reused handle value
            // does not inherit this path.
            if (g_state.recording)
                g_state.calls.push_back({FileCall::Kind::Close, file->second, 0, 0, 0});
            g_state.open.erase(file);
        }
    }
    return g_ntClose(handle);
}

// Passes the address of the global pointer, through which the hook later forwards. Call is deduced
// from both arguments, so a hook whose signature or calling convention differs from the pointer's
// does not compile.
template <typename Call>
void Patch(std::vector<std::unique_ptr<ImportPatch>>& patches, const char* name, Call& original, Call traced)
{
    patches.push_back(
        std::make_unique<ImportPatch>(name, reinterpret_cast<void*>(traced), reinterpret_cast<void**>(&original)));
}

const char* KindName(FileCall::Kind kind)
{
    switch (kind) {
    case FileCall::Kind::Open:
        return "open";
    case FileCall::Kind::Write:
        return "write";
    case FileCall::Kind::Flush:
        return "flush";
    case FileCall::Kind::Close:
        return "close";
    }
    return "?";
}

std::string Hex(unsigned long value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", value);
    return text;
}

} // namespace

FileCallTrace::FileCallTrace(const std::vector<std::string>& folders)
{
    {
        const Locked locked;
        // Tested before anything is cleared, so a refused second trace leaves the first one's
        // records whole.
        if (g_state.recording)
            throw std::logic_error("one file call trace at a time");
        g_state.folders.clear();
        for (const std::string& folder : folders)
            g_state.folders.push_back(Upper(folder));
        g_state.open.clear();
        g_state.calls.clear();
    }
    // The lock is free here, because a hook already in place takes it too. If a patch throws, the
    // ones before it are destroyed with m_patches, and recording is still false.
    Patch(m_patches, "NtCreateFile", g_ntCreateFile, &TracedCreateFile);
    Patch(m_patches, "NtOpenFile", g_ntOpenFile, &TracedOpenFile);
    Patch(m_patches, "NtWriteFile", g_ntWriteFile, &TracedWriteFile);
    Patch(m_patches, "NtFlushBuffersFile", g_ntFlushBuffersFile, &TracedFlushBuffersFile);
    Patch(m_patches, "NtClose", g_ntClose, &TracedClose);
    const Locked locked;
    g_state.recording = true;
}

FileCallTrace::~FileCallTrace()
{
    {
        const Locked locked;
        // Off first: a hook that another thread enters from here on adds no call while the patches
        // go.
        g_state.recording = false;
    }
    m_patches.clear();
}

std::vector<FileCall> FileCallTrace::Calls() const
{
    const Locked locked;
    return g_state.calls;
}

// Gives, for example, "file calls:" and below it "  flush E:\FIRMWARE.BIN"; an open's line also
// carries its access, disposition and options.
std::string Describe(const std::vector<FileCall>& calls)
{
    std::string text = "file calls:";
    for (const FileCall& call : calls) {
        text += "\n  " + std::string(KindName(call.kind)) + " " + call.path;
        if (call.kind == FileCall::Kind::Open)
            text += " access " + Hex(call.access) + " disposition " + std::to_string(call.disposition) + " options " +
                    Hex(call.options);
    }
    return text;
}
