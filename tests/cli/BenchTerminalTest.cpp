// upgrade --all asked on a real terminal: the program runs with its standard
// streams on a pseudo-terminal, as in a shell, and the test types the answer
// to its one question once it has been asked.
#include "CliBenchFixture.h"

#include <cerrno>
#include <chrono>
#include <csignal>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using namespace cli_bench;

const char* const kQuestion = "Do you want to upgrade these 2 devices? [y/N] ";

// The program on the child side of a pseudo-terminal; the test holds the
// other side. Ending the object ends the program.
class TerminalRun {
public:
    explicit TerminalRun(const std::vector<std::string>& args)
    {
        std::vector<std::string> strings{JTKZ_CLI};
        strings.insert(strings.end(), args.begin(), args.end());
        std::vector<char*> argv;
        argv.reserve(strings.size() + 1);
        for (std::string& s : strings)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        // Everything the child needs is made before the fork: between fork
        // and exec a threaded process may only make async-signal-safe calls.
        m_pid = forkpty(&m_master, nullptr, nullptr, nullptr);
        if (m_pid == 0) {
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    TerminalRun(const TerminalRun&) = delete;
    TerminalRun& operator=(const TerminalRun&) = delete;
    ~TerminalRun()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            Wait();
        }
        if (m_master >= 0)
            close(m_master);
    }

    bool Started() const { return m_pid > 0 && m_master >= 0; }

    // Reads until the screen shows `text` or the program has closed the
    // terminal (empty `text`: until it has); false when neither came in time.
    bool ReadUntil(const std::string& text)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (text.empty() || m_screen.find(text) == std::string::npos) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd p{m_master, POLLIN, 0};
            const int ready = poll(&p, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return false;
            char buffer[4096];
            const ssize_t n = read(m_master, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            // Linux answers EIO once the last holder of the child side closed it.
            if (n <= 0)
                return text.empty();
            m_screen.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }

    void Type(const std::string& keys) { ASSERT_EQ(write(m_master, keys.data(), keys.size()), ssize_t(keys.size())); }

    // The exit status; -1 when the program did not exit by itself.
    int Wait()
    {
        int status = 0;
        while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // What the terminal showed, its line ends as a file has them.
    std::string Screen() const
    {
        std::string text;
        for (char c : m_screen)
            if (c != '\r')
                text += c;
        return text;
    }

private:
    pid_t m_pid = -1;
    int m_master = -1;
    std::string m_screen;
};

struct AnswerCase {
    const char* name;
    std::string keys;
    int status;
    const char* outcome; // of both devices in the table
};

// Refusals first: they leave the devices as they were for the next answer.
TEST_F(CliBench, QuestionAnsweredOnATerminal)
{
    Play({"--and"}, 2, 0);
    const AnswerCase cases[] = {
        {"n", "n\n", 2, "refused"},
        {"just Enter", "\n", 2, "refused"},
        {"Ctrl+D", "\x04", 2, "refused"},
        {"y", "y\n", 0, "succeeded"},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalRun run({"upgrade", image.string(), "--all", "--host", host.string(), "--time-scale", kProgramScale});
        ASSERT_TRUE(run.Started());
        ASSERT_TRUE(run.ReadUntil(kQuestion)) << run.Screen();
        run.Type(c.keys);
        EXPECT_TRUE(run.ReadUntil("")) << run.Screen();
        EXPECT_EQ(run.Wait(), c.status) << run.Screen();
        const std::string screen = run.Screen();
        for (const char* port : {"ZIR Virtual Port (COM5)", "ZIR Virtual Port (COM6)"})
            EXPECT_TRUE(Contains(screen, std::string(port) + "  1.0.5.2      2.1.0.7      " + c.outcome + "\n"))
                << port << "\n"
                << screen;
        if (c.status == 0) {
            for (const char* device : {"[E]", "[F]"})
                EXPECT_TRUE(QTest::qWaitFor(
                    [&] { return Contains(Played(), std::string(device) + " started application 2.1.0.7"); }, 10000))
                    << Played();
        } else {
            EXPECT_FALSE(Contains(Played(), "reset")) << Played();
        }
    }
}

} // namespace
