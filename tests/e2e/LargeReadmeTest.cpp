// A bootloader drive whose README.HTM is 4 GiB: its usual text, then zeros,
// as a sparse file holds them. The window's code (the headless demo) and the
// console program (list and upgrade) each meet it as processes against the
// device zirsim plays: each takes the drive's version from the text, ends as
// it would with a small README.HTM, and never holds more than a fraction of
// the file in memory.
#include "sim/ImageBuilder.h"
#include "support/TempDir.h"

#include <QProcess>
#include <QTest>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr std::uintmax_t kReadmeSize = std::uintmax_t{4} << 30;
// Far above what the programs need (tens of megabytes, more under the
// sanitizers) and far below the file: reading it whole would pass it.
constexpr long kMaxPeakKiB = 1024L * 1024;
constexpr auto kDeadline = std::chrono::seconds(120);
const char* const kScale = "0.02";

struct Measured {
    int status = -1; // the exit status; -1 when killed or not started
    std::string out; // standard output and error
    long peakKiB = 0;
    double seconds = 0;
};

// Runs a program to its end, with its output in a file, and takes its peak
// memory from the kernel's account of it. A program still running at the
// deadline is killed.
Measured RunMeasured(const std::vector<std::string>& command, const fs::path& outFile)
{
    std::vector<char*> argv;
    argv.reserve(command.size() + 1);
    for (const std::string& word : command)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    Measured run;
    pid_t pid = 0;
    const auto started = std::chrono::steady_clock::now();
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << command[0];
        return run;
    }
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, WNOHANG, &usage) == 0) {
        if (std::chrono::steady_clock::now() - started > kDeadline) {
            ADD_FAILURE() << command[0] << " did not end";
            kill(pid, SIGKILL);
            wait4(pid, &status, 0, &usage);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.peakKiB = usage.ru_maxrss;
    std::ifstream in(outFile, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    run.out = text.str();
    return run;
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// zirsim plays a device in its bootloader whose drive's README.HTM is then
// made 4 GiB long, zeros after its text.
class LargeReadme : public ::testing::Test {
protected:
    void SetUp() override
    {
        ImageSpec recipe;
        recipe.version = {2, 1, 0, 7};
        ASSERT_TRUE(WriteImage(image, recipe));
        zirsim.start(JTKZ_ZIRSIM, {"--host", QString::fromStdString(host.string()), "--time-scale", kScale, "--version",
                                   "1.0.5.2", "--start", "bootloader"});
        ASSERT_TRUE(zirsim.waitForStarted());
        const fs::path readme = host / "drives" / "E" / "README.HTM";
        ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(host / "drives" / "E.label"); }, 10000))
            << "zirsim did not attach its drive";
        fs::resize_file(readme, kReadmeSize);
        ASSERT_EQ(fs::file_size(readme), kReadmeSize);
    }

    void TearDown() override
    {
        zirsim.terminate();
        EXPECT_TRUE(zirsim.waitForFinished(10000));
    }

    Measured Run(std::vector<std::string> command)
    {
        for (const char* word : {"--host", "", "--time-scale", kScale})
            command.push_back(*word ? word : host.string());
        Measured run = RunMeasured(command, dir.Path() / "out.txt");
        std::cout << fs::path(command[0]).filename().string() << " " << command[1] << ": peak " << run.peakKiB
                  << " KiB in " << run.seconds << " s\n";
        EXPECT_LT(run.peakKiB, kMaxPeakKiB) << run.out;
        return run;
    }

    TempDir dir;
    const fs::path host = dir.Path() / "host";
    const fs::path image = dir.Path() / "KZ_2.1.0.7.BIN";
    QProcess zirsim;
};

TEST_F(LargeReadme, ConsoleProgramListsAndUpgradesTheDevice)
{
    const Measured list = Run({JTKZ_CLI, "list", "--json"});
    EXPECT_EQ(list.status, 0) << list.out;
    EXPECT_TRUE(Contains(list.out, "\"version\": \"0.0.1.0.5.2\"")) << list.out;

    const Measured upgrade = Run({JTKZ_CLI, "upgrade", image.string(), "--yes"});
    EXPECT_EQ(upgrade.status, 0) << upgrade.out;
    EXPECT_TRUE(Contains(upgrade.out, "0.0.1.0.5.2")) << upgrade.out;
    EXPECT_TRUE(Contains(upgrade.out, "Upgrade successful.")) << upgrade.out;
}

TEST_F(LargeReadme, WindowsCodeUpgradesTheDevice)
{
    const Measured demo = Run({JTKZ_DEMO, "--headless", "--image", image.string()});
    EXPECT_EQ(demo.status, 0) << demo.out;
    EXPECT_TRUE(Contains(demo.out, "| 0.0.1.0.5.2 ")) << demo.out;
    EXPECT_TRUE(Contains(demo.out, "[log] Upgrade successful.")) << demo.out;
}

} // namespace
