#pragma once

// jtkz-upgrader-cli as a process against the devices zirsim plays in a host
// folder of the test's own, both sped up, as a user on a bench would run them.
#include "sim/ImageBuilder.h"
#include "support/TempDir.h"

#include <QProcess>
#include <QTest>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace cli_bench {

namespace fs = std::filesystem;

// zirsim's devices run at kScale; the programs under test run slower, at
// kProgramScale, so that every wait of theirs for a device (the drive after
// a reset, the answer after a start) outlasts the device's own time by far
// more than a machine busy with a sanitizer suite holds a process back: a
// program's first search for the drive is its only one.
inline const char* const kScale = "0.02";
inline const char* const kProgramScale = "0.1";

inline QStringList Args(const std::vector<std::string>& args)
{
    QStringList list;
    for (const std::string& a : args)
        list << QString::fromStdString(a);
    return list;
}

inline bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

inline std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

// The devices of one test in a host folder of their own, and the image the
// user has.
class CliBench : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(host);
        ImageSpec recipe;
        recipe.version = {2, 1, 0, 7};
        ASSERT_TRUE(WriteImage(image, recipe));
    }

    void TearDown() override
    {
        if (zirsim.state() != QProcess::NotRunning) {
            zirsim.terminate();
            EXPECT_TRUE(zirsim.waitForFinished(10000));
        }
    }

    // zirsim plays the devices `args` describes; returns once it has
    // published `ports` ports and `drives` drives.
    void Play(const std::vector<std::string>& args, int ports, int drives)
    {
        // Its complaints (a sanitizer's report) belong to what it played.
        zirsim.setProcessChannelMode(QProcess::MergedChannels);
        zirsim.start(JTKZ_ZIRSIM, Args({"--host", host.string(), "--time-scale", kScale}) + Args(args));
        ASSERT_TRUE(zirsim.waitForStarted());
        const auto count = [](const fs::path& folder, bool dirs) {
            int n = 0;
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(folder, ec))
                n += e.is_directory() == dirs;
            return n;
        };
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return count(host / "ports", false) == ports && count(host / "drives", true) == drives; }, 10000))
            << "zirsim did not publish its devices";
    }

    // What zirsim printed so far.
    std::string Played()
    {
        played += zirsim.readAllStandardOutput().toStdString();
        return played;
    }

    CliRun Cli(const std::vector<std::string>& args,
               const std::function<void(QProcess&, const std::string&)>& watch = {})
    {
        QProcess cli;
        if (childLimits)
            cli.setChildProcessModifier(childLimits);
        cli.start(JTKZ_CLI, Args(args) + Args({"--host", host.string(), "--time-scale", cliScale}));
        EXPECT_TRUE(cli.waitForStarted());
        cli.closeWriteChannel();
        CliRun run;
        // The devices gone, a program waiting for one to come back waits as
        // long as its user would: that is told at once, not after the limit.
        const bool played = zirsim.state() != QProcess::NotRunning;
        const bool ended = QTest::qWaitFor(
            [&] {
                run.out += cli.readAllStandardOutput().toStdString();
                if (watch)
                    watch(cli, run.out);
                return cli.state() == QProcess::NotRunning || (played && zirsim.state() == QProcess::NotRunning);
            },
            120000);
        const bool devicesGone = played && zirsim.state() == QProcess::NotRunning;
        if (cli.state() != QProcess::NotRunning) {
            cli.kill();
            cli.waitForFinished();
        }
        run.out += cli.readAllStandardOutput().toStdString();
        EXPECT_FALSE(devicesGone) << "zirsim ended (status " << zirsim.exitCode()
                                  << ") while the program ran; it printed:\n"
                                  << Played() << "the program printed:\n"
                                  << run.out;
        EXPECT_TRUE(ended) << "the program did not end; it printed:\n" << run.out << "zirsim printed:\n" << Played();
        run.err = cli.readAllStandardError().toStdString();
        EXPECT_EQ(cli.exitStatus(), QProcess::NormalExit);
        run.status = cli.exitCode();
        return run;
    }

    TempDir dir;
    fs::path host = dir / "host";
    fs::path image = dir / "KZ_2_1_0_7.BIN";
    QProcess zirsim;
    std::string played;
    std::string cliScale = kProgramScale; // the program's; zirsim's stays kScale
    std::function<void()> childLimits;    // run in each program started, before it starts
};

} // namespace cli_bench
