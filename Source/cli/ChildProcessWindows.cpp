#include "cli/ChildProcess.h"

#include "cli/InterruptEventWindows.h"
#include "cli/WindowsCommandLine.h"
#include "device/SerialException.h"

#include <array>
#include <chrono>
#include <utility>

#include <windows.h>

namespace {

// Windows' pipes cannot be waited on together with a timeout; they are
// looked into this often instead.
constexpr DWORD kPeekStepMs = 5;

class UniqueHandle {
public:
    explicit UniqueHandle(HANDLE handle = nullptr) : m_handle(handle) {}
    UniqueHandle(UniqueHandle&& other) noexcept : m_handle(std::exchange(other.m_handle, nullptr)) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept
    {
        Reset(std::exchange(other.m_handle, nullptr));
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { Reset(); }

    HANDLE Get() const { return m_handle; }
    bool Valid() const { return m_handle != nullptr && m_handle != INVALID_HANDLE_VALUE; }
    void Reset(HANDLE handle = nullptr)
    {
        if (Valid())
            CloseHandle(m_handle);
        m_handle = handle;
    }

private:
    HANDLE m_handle;
};

std::wstring Wide(const std::string& utf8)
{
    if (utf8.empty())
        return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
    return wide;
}

std::string Utf8(const std::wstring& wide)
{
    if (wide.empty())
        return {};
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), size, nullptr,
                            nullptr);
    return utf8;
}

std::string LastErrorText()
{
    std::string text = SystemErrorText(LastPlatformError());
    // Windows ends its texts with a line break, which a line here does not want.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// Bytes waiting in a pipe; none once its writer has gone and it is empty.
std::optional<DWORD> Available(const UniqueHandle& pipe)
{
    DWORD available = 0;
    if (!PeekNamedPipe(pipe.Get(), nullptr, 0, nullptr, &available, nullptr))
        return std::nullopt;
    return available;
}

class WindowsChild final : public ChildProcess {
public:
    WindowsChild(UniqueHandle process, UniqueHandle interrupt, UniqueHandle out, UniqueHandle err)
        : m_process(std::move(process)), m_interrupt(std::move(interrupt)), m_out(std::move(out)), m_err(std::move(err))
    {
    }
    WindowsChild(const WindowsChild&) = delete;
    WindowsChild& operator=(const WindowsChild&) = delete;

    ~WindowsChild() override
    {
        if (m_process.Valid() && WaitForSingleObject(m_process.Get(), 0) == WAIT_TIMEOUT) {
            TerminateProcess(m_process.Get(), 1);
            // A terminated process always ends; the wait only lets it finish.
            WaitForSingleObject(m_process.Get(), INFINITE);
        }
    }

    // Something to read, or a stream that has ended and must be taken down.
    bool HasNews() const
    {
        for (const UniqueHandle* pipe : {&m_out, &m_err}) {
            if (!pipe->Valid())
                continue;
            const std::optional<DWORD> available = Available(*pipe);
            if (!available || *available > 0)
                return true;
        }
        return false;
    }

    bool Open() const { return m_out.Valid() || m_err.Valid(); }

    bool Read(int timeoutMs, std::string& out, std::string& err) override
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Open() && !HasNews() && std::chrono::steady_clock::now() < deadline)
            Sleep(kPeekStepMs);
        Drain(m_out, out);
        Drain(m_err, err);
        return Open();
    }

    void Interrupt() override
    {
        if (m_interrupt.Valid())
            SetEvent(m_interrupt.Get());
    }

    std::optional<int> Wait() override
    {
        if (!m_process.Valid())
            return std::nullopt;
        // Called once both streams have ended: the child is exiting and no
        // longer waits on a pipe that this process would have to read.
        WaitForSingleObject(m_process.Get(), INFINITE);
        DWORD code = 0;
        if (!GetExitCodeProcess(m_process.Get(), &code))
            return std::nullopt;
        return static_cast<int>(code);
    }

private:
    static void Drain(UniqueHandle& pipe, std::string& to)
    {
        if (!pipe.Valid())
            return;
        const std::optional<DWORD> available = Available(pipe);
        if (!available) {
            pipe.Reset();
            return;
        }
        std::array<char, 4096> buffer{};
        DWORD left = *available;
        while (left > 0) {
            DWORD n = 0;
            const DWORD chunk = left < buffer.size() ? left : static_cast<DWORD>(buffer.size());
            if (!ReadFile(pipe.Get(), buffer.data(), chunk, &n, nullptr) || n == 0) {
                pipe.Reset();
                return;
            }
            to.append(buffer.data(), n);
            left -= n;
        }
    }

    UniqueHandle m_process;
    UniqueHandle m_interrupt;
    UniqueHandle m_out;
    UniqueHandle m_err;
};

// The write end is inherited by the child alone: it is made inheritable
// here and closed in this process once the child has started, and children
// are started from one thread, so no other child gets it.
bool MakeChildPipe(UniqueHandle& read, UniqueHandle& write)
{
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE r = nullptr;
    HANDLE w = nullptr;
    if (!CreatePipe(&r, &w, &inherit, 0))
        return false;
    read.Reset(r);
    write.Reset(w);
    return SetHandleInformation(r, HANDLE_FLAG_INHERIT, 0) != 0;
}

} // namespace

void WaitForChildOutput(const std::vector<ChildProcess*>& children, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        bool open = false;
        for (ChildProcess* child : children) {
            const auto* windowsChild = static_cast<const WindowsChild*>(child);
            if (windowsChild->HasNews())
                return;
            open = open || windowsChild->Open();
        }
        if (!open || std::chrono::steady_clock::now() >= deadline)
            return;
        Sleep(kPeekStepMs);
    }
}

std::unique_ptr<ChildProcess> StartChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                                                std::string& error)
{
    UniqueHandle outRead;
    UniqueHandle outWrite;
    UniqueHandle errRead;
    UniqueHandle errWrite;
    if (!MakeChildPipe(outRead, outWrite) || !MakeChildPipe(errRead, errWrite)) {
        error = "no pipe: " + LastErrorText();
        return nullptr;
    }
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    UniqueHandle input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!input.Valid()) {
        error = "no empty input: " + LastErrorText();
        return nullptr;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.Get();
    startup.hStdOutput = outWrite.Get();
    startup.hStdError = errWrite.Get();
    const std::wstring application = Wide(program);
    std::wstring commandLine = Wide(WindowsCommandLine(program, arguments));
    PROCESS_INFORMATION info{};
    // A group of its own keeps the user's Ctrl+C from the child: the parent
    // passes it on once, through the event, and waits for the child's end.
    // Suspended until its event exists, which it looks for as it starts.
    if (!CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                        CREATE_NEW_PROCESS_GROUP | CREATE_SUSPENDED, nullptr, nullptr, &startup, &info)) {
        error = program + ": " + LastErrorText();
        return nullptr;
    }
    UniqueHandle process(info.hProcess);
    const UniqueHandle thread(info.hThread);
    UniqueHandle interrupt(CreateEventW(nullptr, TRUE, FALSE, InterruptEventName(info.dwProcessId).c_str()));
    if (!interrupt.Valid() || ResumeThread(thread.Get()) == static_cast<DWORD>(-1)) {
        error = program + ": " + LastErrorText();
        TerminateProcess(process.Get(), 1);
        // A terminated process always ends.
        WaitForSingleObject(process.Get(), INFINITE);
        return nullptr;
    }
    return std::make_unique<WindowsChild>(std::move(process), std::move(interrupt), std::move(outRead),
                                          std::move(errRead));
}

std::string OwnExecutable(const char* argv0)
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0)
            return argv0 ? argv0 : "";
        if (n < path.size()) {
            path.resize(n);
            return Utf8(path);
        }
        path.resize(path.size() * 2);
    }
}
