#include "cli/Terminal.h"

#include "host/WideText.h"
#include "process/InterruptEventWindows.h"

#include <cstdio>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace {

// The console's control handler runs on a thread of its own that the system
// starts; this flag of static storage is all it touches.
std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

constexpr DWORD kInputPollMs = 20;
// Windows ends the process a few seconds after the close event whatever
// the handler does; until then the program stops its work as the window's
// close box does.
constexpr DWORD kCloseGraceMs = 4500;

BOOL WINAPI OnControl(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        g_interrupted.store(true);
        return TRUE;
    case CTRL_CLOSE_EVENT:
        g_interrupted.store(true);
        // Returning would end the process at once, in the middle of a copy.
        Sleep(kCloseGraceMs);
        return TRUE;
    default:
        return FALSE;
    }
}

VOID CALLBACK OnInterruptEvent(PVOID, BOOLEAN)
{
    g_interrupted.store(true);
}

// The event and its wait last as long as the process.
void WatchParentsInterruptEvent()
{
    static HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, InterruptEventName(GetCurrentProcessId()).c_str());
    static HANDLE wait = nullptr;
    if (event != nullptr && wait == nullptr)
        RegisterWaitForSingleObject(&wait, event, OnInterruptEvent, nullptr, INFINITE, WT_EXECUTEONLYONCE);
}

bool IsConsole(HANDLE handle)
{
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_CHAR &&
           GetConsoleMode(handle, &mode) != 0;
}

// The console reads a whole line itself; Ctrl+C ends the read (with no
// characters) as well as calling the handler.
std::optional<std::string> ReadConsoleLine(HANDLE input, const std::atomic<bool>& interrupted)
{
    std::wstring line;
    for (;;) {
        if (interrupted.load())
            return std::nullopt;
        wchar_t c = 0;
        DWORD n = 0;
        if (!ReadConsoleW(input, &c, 1, &n, nullptr))
            return std::nullopt;
        if (n == 0) {
            if (interrupted.load())
                return std::nullopt;
            continue;
        }
        if (c == L'\n')
            return Utf8(line);
        if (c == 0x1a) // Ctrl+Z, the console's end of input
            return line.empty() ? std::nullopt : std::optional<std::string>(Utf8(line));
        if (c != L'\r')
            line += c;
    }
}

// A pipe is looked into every few milliseconds, so that an interrupt ends
// the wait; a file or NUL never blocks.
std::optional<std::string> ReadByteLine(HANDLE input, const std::atomic<bool>& interrupted)
{
    const bool pipe = GetFileType(input) == FILE_TYPE_PIPE;
    std::string line;
    for (;;) {
        if (interrupted.load())
            return std::nullopt;
        if (pipe) {
            DWORD available = 0;
            if (!PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr))
                return line.empty() ? std::nullopt : std::optional<std::string>(line); // the writer is gone
            if (available == 0) {
                Sleep(kInputPollMs);
                continue;
            }
        }
        char c = 0;
        DWORD n = 0;
        if (!ReadFile(input, &c, 1, &n, nullptr) || n == 0)
            return line.empty() ? std::nullopt : std::optional<std::string>(line);
        if (c == '\n')
            return line;
        if (c != '\r')
            line += c;
    }
}

} // namespace

void PrepareConsole()
{
    // Log lines and names are UTF-8; the console shows them so only when told.
    SetConsoleOutputCP(CP_UTF8);
    // Lines end in "\n" alone, as on Linux: a console shows them the same,
    // and the bench run reads its copies' lines and JSON unchanged.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

bool StdinIsTerminal()
{
    return IsConsole(GetStdHandle(STD_INPUT_HANDLE));
}

bool StdoutIsTerminal()
{
    return IsConsole(GetStdHandle(STD_OUTPUT_HANDLE));
}

void CatchInterrupts()
{
    SetConsoleCtrlHandler(OnControl, TRUE);
    // Run for one device by a bench run, which stops it through this event.
    WatchParentsInterruptEvent();
}

const std::atomic<bool>& InterruptFlag()
{
    return g_interrupted;
}

std::optional<std::string> ReadInputLine(const std::atomic<bool>& interrupted)
{
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE)
        return std::nullopt;
    if (IsConsole(input))
        return ReadConsoleLine(input, interrupted);
    return ReadByteLine(input, interrupted);
}
