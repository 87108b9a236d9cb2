// The child of ChildProcessWindowsTest: prints its process id and each
// argument on a line of its own, "err" on standard error, and ends as its
// first argument says: "exit N" with status N, "hang" only when ended from
// outside, "interruptible" once its parent sets its interrupt event, as
// the console program's copies do (status 130). Its arguments come as the
// console program's do, as UTF-8 from the wide command line.
#include "cli/ProgramArguments.h"
#include "process/InterruptEventWindows.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace {

std::atomic<bool> g_interrupted{false};

BOOL WINAPI OnControl(DWORD event)
{
    if (event != CTRL_BREAK_EVENT && event != CTRL_C_EVENT)
        return FALSE;
    g_interrupted.store(true);
    return TRUE;
}

} // namespace

int main(int argc, char** argv)
{
    SetConsoleCtrlHandler(OnControl, TRUE);
    const HANDLE interrupt = OpenEventW(SYNCHRONIZE, FALSE, InterruptEventName(GetCurrentProcessId()).c_str());
    // Lines end as on Linux, so that they read the same.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    std::printf("pid %lu\n", GetCurrentProcessId());
    const std::vector<std::string> arguments = ProgramArguments(argc, argv);
    for (const std::string& argument : arguments)
        std::printf("[%s]\n", argument.c_str());
    std::fflush(stdout);
    std::fputs("err\n", stderr);
    std::fflush(stderr);
    const std::string mode = arguments.empty() ? "" : arguments[0];
    if (mode == "hang" || mode == "interruptible") {
        // Until ended from outside; the interruptible one also by Ctrl+Break.
        for (int i = 0; i < 6000 && !(mode == "interruptible" && g_interrupted.load()); ++i) {
            if (interrupt != nullptr && WaitForSingleObject(interrupt, 5) == WAIT_OBJECT_0)
                g_interrupted.store(true);
            else if (interrupt == nullptr)
                Sleep(5);
        }
        return g_interrupted.load() ? 130 : 1;
    }
    return arguments.size() > 1 ? std::atoi(arguments[1].c_str()) : 0;
}
