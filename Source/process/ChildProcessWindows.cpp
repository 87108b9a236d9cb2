#include "process/ChildProcess.h"

#include "device/SerialException.h"
#include "host/WideText.h"
#include "host/Win32Handle.h"
#include "process/InterruptEventWindows.h"
#include "process/WindowsCommandLine.h"

#include <array>
#include <chrono>
#include <utility>

#include <windows.h>

namespace {

// Windows' pipes cannot be waited on together with a timeout; they are
// looked into this often instead.
constexpr DWORD kPeekStepMs = 5;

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
    if (!PeekNamedPipe(pipe.get(), nullptr, 0, nullptr, &available, nullptr))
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
        if (m_process.valid() && WaitForSingleObject(m_process.get(), 0) == WAIT_TIMEOUT) {
            TerminateProcess(m_process.get(), 1);
            // A terminated process always ends; the wait only lets it finish.
            WaitForSingleObject(m_process.get(), INFINITE);
        }
    }

    // Something to read, or a stream that has ended and must be taken down.
    bool HasNews() const
    {
        for (const UniqueHandle* pipe : {&m_out, &m_err}) {
            if (!pipe->valid())
                continue;
            const std::optional<DWORD> available = Available(*pipe);
            if (!available || *available > 0)
                return true;
        }
        return false;
    }

    bool Open() const { return m_out.valid() || m_err.valid(); }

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
        if (m_interrupt.valid())
            SetEvent(m_interrupt.get());
    }

    std::optional<int> Wait() override
    {
        if (!m_process.valid())
            return std::nullopt;
        // Called once both streams have ended: the child is exiting and no
        // longer waits on a pipe that this process would have to read.
        WaitForSingleObject(m_process.get(), INFINITE);
        DWORD code = 0;
        if (!GetExitCodeProcess(m_process.get(), &code))
            return std::nullopt;
        return static_cast<int>(code);
    }

private:
    static void Drain(UniqueHandle& pipe, std::string& to)
    {
        if (!pipe.valid())
            return;
        const std::optional<DWORD> available = Available(pipe);
        if (!available) {
            pipe.reset();
            return;
        }
        std::array<char, 4096> buffer{};
        DWORD left = *available;
        while (left > 0) {
            DWORD n = 0;
            const DWORD chunk = left < buffer.size() ? left : static_cast<DWORD>(buffer.size());
            if (!ReadFile(pipe.get(), buffer.data(), chunk, &n, nullptr) || n == 0) {
                pipe.reset();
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
    read.reset(r);
    write.reset(w);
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
    if (!input.valid()) {
        error = "no empty input: " + LastErrorText();
        return nullptr;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.get();
    startup.hStdOutput = outWrite.get();
    startup.hStdError = errWrite.get();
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
    if (!interrupt.valid() || ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
        error = program + ": " + LastErrorText();
        TerminateProcess(process.get(), 1);
        // A terminated process always ends.
        WaitForSingleObject(process.get(), INFINITE);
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
