#include "cli/Terminal.h"

#include <cerrno>
#include <csignal>

#include <poll.h>
#include <unistd.h>

namespace {

// A signal handler can reach nothing but a lock-free atomic of static
// storage: this one flag belongs to the process, whatever reads it.
std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnInterrupt(int)
{
    g_interrupted.store(true);
}

constexpr int kInputPollMs = 20;

} // namespace

void PrepareConsole() {}

bool StdinIsTerminal()
{
    return isatty(STDIN_FILENO) == 1;
}

bool StdoutIsTerminal()
{
    return isatty(STDOUT_FILENO) == 1;
}

void CatchInterrupts()
{
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no restart: a blocked read returns and sees the flag
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

const std::atomic<bool>& InterruptFlag()
{
    return g_interrupted;
}

std::optional<std::string> ReadInputLine(const std::atomic<bool>& interrupted)
{
    std::string line;
    for (;;) {
        if (interrupted.load())
            return std::nullopt;
        pollfd input{STDIN_FILENO, POLLIN, 0};
        const int ready = poll(&input, 1, kInputPollMs);
        if (ready < 0 && errno != EINTR)
            return std::nullopt;
        if (ready <= 0)
            continue;
        char c = 0;
        const ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return line.empty() ? std::nullopt : std::optional<std::string>(line);
        if (c == '\n')
            return line;
        if (c != '\r')
            line += c;
    }
}
