#include "process/ChildProcess.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <unistd.h>

#include <gtest/gtest.h>

namespace {

struct Ended {
    std::string out;
    std::string err;
    std::optional<int> status;
};

// Reads both streams to their end, then waits for the child.
Ended RunToEnd(ChildProcess& child, const std::function<void()>& onFirstOutput = {})
{
    Ended e;
    bool first = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        WaitForChildOutput({&child}, 20);
        const bool open = child.Read(0, e.out, e.err);
        if (first && !e.out.empty() && onFirstOutput) {
            first = false;
            onFirstOutput();
        }
        if (!open)
            break;
    }
    e.status = child.Wait();
    return e;
}

// This process's children as /proc lists them, zombies included.
int Children()
{
    int n = 0;
    const std::string self = std::to_string(getpid());
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        // pid (comm) state ppid ...: the fields after the command's closing parenthesis.
        std::istringstream rest(line.substr(line.rfind(')') + 1));
        std::string state;
        std::string ppid;
        rest >> state >> ppid;
        n += ppid == self;
    }
    return n;
}

TEST(ChildProcess, BothStreamsAndTheExitStatusComeBack)
{
    std::string error;
    const std::unique_ptr<ChildProcess> child =
        StartChildProcess("/bin/sh", {"-c", "echo out; echo err >&2; read x || echo no-input; exit 7"}, error);
    ASSERT_TRUE(child) << error;
    const Ended e = RunToEnd(*child);
    EXPECT_EQ(e.out, "out\nno-input\n");
    EXPECT_EQ(e.err, "err\n");
    EXPECT_EQ(e.status, 7);
}

// A copy that closes its standard error early still has every line read,
// the outcome last among them: more than a pipe holds comes after the close,
// so a parent that stopped reading at the first closed stream would leave
// the child blocked in its write (bounded here by `timeout`) and lose the end.
TEST(ChildProcess, OutputAfterStandardErrorClosedIsReadToItsEnd)
{
    std::string error;
    const std::unique_ptr<ChildProcess> child = StartChildProcess(
        "/bin/sh",
        {"-c",
         R"(exec 2>&-; timeout 20 sh -c "head -c 200000 /dev/zero | tr '\\0' x; echo; echo 'Upgrade successful.'")"},
        error);
    ASSERT_TRUE(child) << error;
    const Ended e = RunToEnd(*child);
    EXPECT_EQ(e.out, std::string(200000, 'x') + "\nUpgrade successful.\n");
    EXPECT_EQ(e.err, "");
    EXPECT_EQ(e.status, 0);
}

// The copy stops as closing the window does: it gets the interrupt, not a kill.
TEST(ChildProcess, InterruptReachesTheChild)
{
    std::string error;
    const std::unique_ptr<ChildProcess> child = StartChildProcess(
        "/bin/sh", {"-c", "trap 'echo stopped; exit 3' INT; echo ready; while :; do sleep 0.01; done"}, error);
    ASSERT_TRUE(child) << error;
    const Ended e = RunToEnd(*child, [&] { child->Interrupt(); });
    EXPECT_EQ(e.out, "ready\nstopped\n");
    EXPECT_EQ(e.status, 3);
}

TEST(ChildProcess, EndingTheObjectKillsAndReapsTheChild)
{
    const int before = Children();
    {
        std::string error;
        const std::unique_ptr<ChildProcess> child =
            StartChildProcess("/bin/sh", {"-c", "while :; do sleep 0.01; done"}, error);
        ASSERT_TRUE(child) << error;
        EXPECT_EQ(Children(), before + 1);
    }
    EXPECT_EQ(Children(), before) << "no child left running, and no zombie";
}

TEST(ChildProcess, AProgramThatCannotStartSaysWhy)
{
    std::string error;
    EXPECT_FALSE(StartChildProcess("/nonexistent/jtkz-upgrader-cli", {}, error));
    EXPECT_NE(error.find("/nonexistent/jtkz-upgrader-cli: "), std::string::npos) << error;
    EXPECT_NE(OwnExecutable("x").find("process_tests"), std::string::npos);
}

} // namespace
