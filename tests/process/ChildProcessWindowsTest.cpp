#include "process/ChildProcess.h"

#include "support/ScriptNames.h"
#include "support/WineEnvironment.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <windows.h>

#include <gtest/gtest.h>

namespace {

struct Ended {
    std::string out;
    std::string err;
    std::optional<int> status;
};

std::string Probe()
{
    return DosPathOf(JTKZ_CHILD_PROBE).string();
}

// Reads both streams until `until` holds or they end, then (when asked)
// waits for the child.
Ended ReadUntil(ChildProcess& child, bool wait, const std::function<bool(const Ended&)>& until = {})
{
    Ended e;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        WaitForChildOutput({&child}, 20);
        const bool open = child.Read(0, e.out, e.err);
        if (!open || (until && until(e)))
            break;
    }
    if (wait)
        e.status = child.Wait();
    return e;
}

DWORD ProcessIdIn(const std::string& out)
{
    return static_cast<DWORD>(std::stoul(out.substr(out.find("pid ") + 4)));
}

// The probe prints each argument it got in brackets, "err" on its standard
// error, and ends with the status its second argument names.
struct ArgumentsCase {
    const char* name;
    std::vector<std::string> arguments;
    int status;
};

class ChildArgumentsTest : public ::testing::TestWithParam<ArgumentsCase> {};

TEST_P(ChildArgumentsTest, BothStreamsTheExitStatusAndEveryArgumentComeBackUnchanged)
{
    const std::vector<std::string>& arguments = GetParam().arguments;
    std::string error;
    const auto child = StartChildProcess(Probe(), arguments, error);
    ASSERT_TRUE(child) << error;
    const Ended e = ReadUntil(*child, true);
    std::string expected;
    for (const std::string& a : arguments)
        expected += "[" + a + "]\n";
    EXPECT_EQ(e.out.substr(e.out.find('\n') + 1), expected);
    EXPECT_EQ(e.err, "err\n");
    EXPECT_EQ(e.status, GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(ChildProcessWindowsTest, ChildArgumentsTest,
                         ::testing::Values(
                             // Each argument needs a different rule of the command line's quoting.
                             ArgumentsCase{"QuotingRules",
                                           {"exit", "7", "ZIR Virtual Port (COM5)", "", "C:\\My Images\\", "say \"hi\"",
                                            "a\\\"b", "tab\there"},
                                           7},
                             // A copy of the console program gets the image's path and the port's
                             // name as they were, whatever their letters: through the wide
                             // command line both ways.
                             ArgumentsCase{"AnyScript",
                                           {"exit", "0", std::string("C:\\") + kScriptFolder + "\\" + kScriptFile,
                                            std::string("--port=") + kScriptPortName,
                                            std::string("\"") + kScriptFolder + "\" " + kScriptFile},
                                           0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ChildProcessWindowsTest, EndingTheObjectEndsAChildThatStillRuns)
{
    std::string error;
    auto child = StartChildProcess(Probe(), {"hang"}, error);
    ASSERT_TRUE(child) << error;
    const Ended e = ReadUntil(*child, false, [](const Ended& sofar) { return sofar.err == "err\n"; });
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, ProcessIdIn(e.out));
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(WaitForSingleObject(process, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    child.reset();
    EXPECT_EQ(WaitForSingleObject(process, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    CloseHandle(process);
}

TEST(ChildProcessWindowsTest, AnInterruptReachesTheChildAlone)
{
    std::string error;
    const auto child = StartChildProcess(Probe(), {"interruptible"}, error);
    ASSERT_TRUE(child) << error;
    ReadUntil(*child, false, [](const Ended& sofar) { return sofar.err == "err\n"; });
    child->Interrupt();
    // This test program is still here to see the status: the break went to
    // the child's group only.
    EXPECT_EQ(ReadUntil(*child, true).status, 130);
}

TEST(ChildProcessWindowsTest, AProgramThatCannotStartSaysWhy)
{
    std::string error;
    EXPECT_FALSE(StartChildProcess(DosPathOf(ScratchFolder()).string() + "\\missing.exe", {}, error));
    EXPECT_NE(error.find("missing.exe: "), std::string::npos) << error;
    EXPECT_GT(error.size(), std::string("missing.exe: ").size() + DosPathOf(ScratchFolder()).string().size() + 1);
}

TEST(ChildProcessWindowsTest, OwnExecutableIsThisTestProgram)
{
    const std::string self = OwnExecutable(nullptr);
    EXPECT_NE(self.find("windows_child_process_tests.exe"), std::string::npos) << self;
}

} // namespace
