// The record of upgrades that jtkz-upgrader-cli keeps, as a process against
// zirsim's devices: what it holds after each way an upgrade ends, after the
// program was killed on its way, after a bench of sixteen, and that a record
// that cannot be written changes nothing of the upgrade.
#include "host/SystemError.h"
#include "record/UpgradeRecord.h"
#include "support/PrivateMounts.h"

#include "CliBenchFixture.h"

#include <algorithm>
#include <csignal>
#include <fstream>
#include <set>

#include <sys/resource.h>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

using namespace cli_bench;
using json = nlohmann::ordered_json;
using Lines = std::vector<std::string>;

class RecordBench : public CliBench {
protected:
    void SetUp() override
    {
        CliBench::SetUp();
        UseStateFolder(dir / "state");
    }

    void TearDown() override
    {
        CliBench::TearDown();
        qunsetenv("XDG_STATE_HOME");
    }

    // Where the programs the test starts keep their record.
    static void UseStateFolder(const fs::path& folder)
    {
        qputenv("XDG_STATE_HOME", QByteArray::fromStdString(folder.string()));
    }

    // zirsim plays new devices in a new host folder.
    void Replay(const std::vector<std::string>& args, int ports, int drives)
    {
        if (zirsim.state() != QProcess::NotRunning) {
            zirsim.terminate();
            ASSERT_TRUE(zirsim.waitForFinished(10000));
        }
        played.clear();
        host = dir / ("host" + std::to_string(++m_hosts));
        fs::create_directories(host);
        Play(args, ports, drives);
    }

    // The record as the next program reads it (history calls in the
    // entries left by programs that ended on the way).
    std::vector<json> Recorded()
    {
        const CliRun run = Cli({"history", "--json"});
        EXPECT_EQ(run.status, 0) << run.err;
        std::vector<json> entries;
        for (const std::string& line : SplitLines(run.out)) {
            json entry = json::parse(line, nullptr, false);
            EXPECT_TRUE(entry.is_object()) << line;
            entries.push_back(std::move(entry));
        }
        return entries;
    }

    // The history command takes no --host: Cli() adds it, so this runs it
    // alone.
    CliRun Cli(const std::vector<std::string>& args,
               const std::function<void(QProcess&, const std::string&)>& watch = {})
    {
        if (args.front() != "history")
            return CliBench::Cli(args, watch);
        QProcess cli;
        if (childLimits)
            cli.setChildProcessModifier(childLimits);
        cli.start(JTKZ_CLI, Args(args));
        EXPECT_TRUE(cli.waitForFinished(60000));
        return {cli.exitCode(), cli.readAllStandardOutput().toStdString(), cli.readAllStandardError().toStdString()};
    }

    fs::path State() const { return dir / "state" / "jtkz-upgrader"; }

private:
    int m_hosts = 0;
};

// A value of an entry or a line by its JSON pointer, null when it lacks it:
// a missing key fails the expectation that reads it instead of ending the
// test program.
const json& At(const json& object, const std::string& pointer)
{
    static const json kMissing;
    const json::json_pointer at(pointer);
    return object.contains(at) ? object[at] : kMissing;
}

std::string Text(const json& object, const std::string& pointer)
{
    const json& value = At(object, pointer);
    return value.is_string() ? value.get<std::string>() : "(no " + pointer + ")";
}

// What the console showed of an upgrade with --json: its log lines and
// boxes, as the record's entry lists them.
Lines Shown(const std::string& out)
{
    Lines shown;
    for (const std::string& line : SplitLines(out)) {
        const json o = json::parse(line, nullptr, false);
        if (o.contains("log"))
            shown.push_back("[log] " + Text(o, "/log"));
        else if (o.contains("box"))
            shown.push_back("[box] " + Text(o, "/caption") + ": " + Text(o, "/box"));
    }
    return shown;
}

Lines Shown(const json& entry)
{
    Lines shown;
    for (const json& item : At(entry, "/log"))
        shown.push_back(item.contains("box") ? "[box] " + Text(item, "/caption") + ": " + Text(item, "/box")
                                             : "[log] " + Text(item, "/line"));
    return shown;
}

std::vector<std::string> Outcomes(const std::vector<json>& entries)
{
    std::vector<std::string> outcomes;
    outcomes.reserve(entries.size());
    for (const json& e : entries)
        outcomes.push_back(Text(e, "/outcome"));
    return outcomes;
}

// Each way an upgrade ends leaves its entry, with the lines the console
// showed; the history lists them in order.
TEST_F(RecordBench, EachUpgradeIsRecordedAsTheConsoleShowedIt)
{
    struct Case {
        const char* name;
        std::vector<std::string> devices;
        std::vector<std::string> options;
        int status;
        const char* outcome;
        const char* interruptAt; // Ctrl+C once this line is shown
    };
    const Case cases[] = {
        {"Succeeded", {}, {"--yes"}, 0, "succeeded", nullptr},
        {"Refused", {"--family", "kz1"}, {"--yes"}, 2, "refused", nullptr},
        {"Failed", {"--fault", "silent"}, {"--yes"}, 1, "failed", nullptr},
        {"Closed", {"--fault", "no-restart"}, {"--yes"}, 1, "closed", "Please remove power from the device."},
        {"DrivePath", {"--start", "bootloader"}, {"--yes"}, 0, "succeeded", nullptr},
    };
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool drive = c.devices == std::vector<std::string>{"--start", "bootloader"};
        Replay(c.devices, drive ? 0 : 1, drive ? 1 : 0);
        std::vector<std::string> args = {"upgrade", image.string(), "--json"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        bool sent = false;
        const CliRun run = Cli(args, [&](QProcess& cli, const std::string& out) {
            if (c.interruptAt && !sent && Contains(out, std::string(R"({"log": ")") + c.interruptAt)) {
                sent = true;
                ::kill(static_cast<pid_t>(cli.processId()), SIGINT);
            }
        });
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        EXPECT_FALSE(Contains(run.err, "record")) << run.err;
        expected.emplace_back(c.outcome);

        const std::vector<json> entries = Recorded();
        ASSERT_EQ(entries.size(), expected.size());
        const json& entry = entries.back();
        EXPECT_EQ(At(entry, "/outcome"), c.outcome);
        EXPECT_EQ(Shown(entry), Shown(run.out)) << entry.dump(2) << run.out;
        EXPECT_EQ(At(entry, "/program"), "jtkz-upgrader-cli");
        EXPECT_EQ(At(entry, "/image/file"), "KZ_2_1_0_7.BIN");
        EXPECT_EQ(At(entry, "/image/size"), fs::file_size(image));
        EXPECT_EQ(Text(entry, "/image/sha256").size(), 64u);
        if (drive)
            EXPECT_EQ(At(entry, "/drive/name"), "E:\\");
        else
            EXPECT_EQ(At(entry, "/port/name"), "ZIR Virtual Port (COM5)");
    }
    EXPECT_EQ(Outcomes(Recorded()), expected);

    const CliRun table = Cli({"history", "--last", "2"});
    EXPECT_EQ(table.status, 0) << table.err;
    const Lines rows = SplitLines(table.out);
    ASSERT_EQ(rows.size(), 3u) << table.out;
    EXPECT_TRUE(rows[1].starts_with("4  ")) << rows[1];
    EXPECT_TRUE(rows[1].ends_with("closed")) << rows[1];
    EXPECT_TRUE(Contains(rows[2], "E:\\")) << rows[2];
    EXPECT_TRUE(Contains(rows[2], "-> 2.1.0.7")) << rows[2];
}

// A PC that crashes mid-upgrade: the program killed at each step leaves a
// readable record whose entry the next program closes as interrupted, with
// the steps up to that moment; the upgrade run again succeeds.
TEST_F(RecordBench, KilledOnItsWayTheEntryIsInterruptedAndTheRerunRecorded)
{
    const char* const steps[] = {"Resetting target.", "ZIRBootload found at E:\\\\", "Erasing old firmware",
                                 "Upgrading with KZ_2_1_0_7.BIN."};
    std::vector<std::string> expected;
    for (const char* step : steps) {
        SCOPED_TRACE(step);
        Replay({}, 1, 0);
        bool killed = false;
        QProcess cli;
        cli.start(JTKZ_CLI, Args({"upgrade", image.string(), "--yes", "--json", "--host", host.string(), "--time-scale",
                                  kProgramScale}));
        ASSERT_TRUE(cli.waitForStarted());
        std::string out;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                out += cli.readAllStandardOutput().toStdString();
                // Past the first step the device has had its reset: the
                // crash leaves it in its bootloader.
                if (!killed && Contains(out, std::string(R"({"log": ")") + step) && Contains(Played(), "reset")) {
                    killed = true;
                    ::kill(static_cast<pid_t>(cli.processId()), SIGKILL);
                }
                return cli.state() == QProcess::NotRunning;
            },
            60000));
        ASSERT_TRUE(killed) << out;
        EXPECT_EQ(cli.exitStatus(), QProcess::CrashExit);

        // The entry file is left as the crash left it...
        EXPECT_EQ(record::RecordFilesStartingWith(State(), record::kEntryFilePrefix).size(), 1u);
        // ...and the next program closes it.
        expected.emplace_back("interrupted");
        std::vector<json> entries = Recorded();
        ASSERT_EQ(Outcomes(entries), expected);
        EXPECT_TRUE(record::RecordFilesStartingWith(State(), record::kEntryFilePrefix).empty());
        const Lines lines = Shown(entries.back());
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), "[log] Resetting target.");
        std::string unescaped = step;
        if (unescaped.ends_with("\\\\"))
            unescaped.resize(unescaped.size() - 1);
        EXPECT_NE(std::find(lines.begin(), lines.end(), "[log] " + unescaped), lines.end()) << entries.back().dump(2);
        // Each line the console showed before it was killed is there, in
        // order: a line is on the disk before it is shown.
        const Lines shown = Shown(out);
        ASSERT_GE(lines.size(), shown.size()) << out << entries.back().dump(2);
        EXPECT_EQ(Lines(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(shown.size())), shown);

        // The device settles where the crash left it: in its bootloader
        // while STARTAPP.DEL is there, else in its application (a kill
        // after the start was told). Upgraded again either way.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return fs::exists(host / "drives" / "E" / "STARTAPP.DEL") ||
                       fs::exists(host / "ports" / "ZIR Virtual Port (COM5)");
            },
            10000))
            << Played();
        const CliRun rerun = Cli({"upgrade", image.string(), "--yes"});
        EXPECT_EQ(rerun.status, 0) << rerun.out << rerun.err;
        expected.emplace_back("succeeded");
        entries = Recorded();
        EXPECT_EQ(Outcomes(entries), expected);
        EXPECT_EQ(At(entries.back(), "/drive/name"), "E:\\");
    }
}

// The --all bench: sixteen copies at work side by side leave sixteen whole
// entries, one per device, each with its own lines.
TEST_F(RecordBench, SixteenDevicesAtOnceLeaveSixteenWholeEntries)
{
    constexpr int kDevices = 16;
    std::vector<std::string> devices;
    for (int i = 1; i < kDevices; ++i)
        devices.emplace_back("--and");
    Replay(devices, kDevices, 0);
    const CliRun run = Cli({"upgrade", image.string(), "--all", "--yes"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_FALSE(Contains(run.err, "record")) << run.err;

    const std::vector<json> entries = Recorded();
    ASSERT_EQ(entries.size(), static_cast<std::size_t>(kDevices));
    std::set<std::string> ports;
    std::set<std::string> ids;
    for (const json& e : entries) {
        const std::string port = Text(e, "/port/name");
        ports.insert(port);
        ids.insert(Text(e, "/id"));
        EXPECT_EQ(At(e, "/outcome"), "succeeded") << port;
        EXPECT_TRUE(At(e, "/port/usbLocation").is_string() && !Text(e, "/port/usbLocation").empty()) << port;
        // Its lines are those the bench printed for it, from its reset on
        // (the comparison before the question is the bench's own), and no
        // other device's: each copy shows its own drive. How many there are
        // depends on how soon the device answers after its start.
        Lines printed;
        for (const std::string& line : SplitLines(run.out))
            if (line.starts_with("[" + port + "] ") && (!printed.empty() || line.ends_with("] Resetting target.")))
                printed.push_back("[log] " + line.substr(port.size() + 3));
        const Lines recorded = Shown(e);
        EXPECT_EQ(recorded, printed) << e.dump(2);
        const std::string drive = Text(e, "/drive/name");
        EXPECT_EQ(std::count(recorded.begin(), recorded.end(), "[log] ZIRBootload found at " + drive), 1) << e.dump(2);
        EXPECT_EQ(std::count(recorded.begin(), recorded.end(), "[log] Upgrade successful."), 1) << e.dump(2);
    }
    EXPECT_EQ(ports.size(), static_cast<std::size_t>(kDevices));
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(kDevices));
    EXPECT_TRUE(record::RecordFilesStartingWith(State(), record::kEntryFilePrefix).empty());
}

// A state folder that cannot be written (read-only, full) changes no line,
// exit status or device outcome: the record's trouble is said once, on
// standard error.
TEST_F(RecordBench, UnwritableStateFolderChangesNothingOfTheUpgrade)
{
    if (const std::string problem = EnterPrivateMounts(); !problem.empty())
        GTEST_SKIP() << problem;
    // The runs' lines are compared whole: the program waits long enough
    // after the device's start for it to answer at once in every run, also
    // on a machine busy with a sanitizer build, so that none takes the way
    // of a power cycle.
    cliScale = "0.25";
    // A sanitizer-built zirsim on a loaded machine may miss even the
    // program's first question (1 s): nothing is done to the device then,
    // and the run is played again on a new one, at most twice.
    int attempts = 0;
    const auto upgrade = [&](const char* name) {
        SCOPED_TRACE(name);
        CliRun run;
        for (int i = 0; i < 3; ++i) {
            ++attempts;
            Replay({}, 1, 0);
            run = Cli({"upgrade", image.string(), "--yes"});
            if (!Contains(run.err, "Unable to obtain version information from the target.") ||
                Contains(Played(), "reset"))
                break;
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return Contains(Played(), "started application 2.1.0.7"); }, 10000))
            << Played();
        return run;
    };
    const CliRun kept = upgrade("kept");
    EXPECT_EQ(kept.status, 0) << kept.err;
    EXPECT_EQ(kept.err, "");
    const std::vector<json> entries = Recorded();
    ASSERT_EQ(entries.size(), static_cast<std::size_t>(attempts)) << "one entry per run";
    EXPECT_EQ(At(entries.back(), "/outcome"), "succeeded");

    struct Folder {
        const char* name;
        const char* options; // of the tmpfs
        bool fill;           // up to its last byte
        const char* error;   // the system's words in the trouble
    };
    const Folder folders[] = {
        {"ReadOnly", "size=1m,ro", false, "Read-only file system"},
        {"Full", "size=64k,nr_inodes=64", true, "No space left on device"},
    };
    for (const Folder& f : folders) {
        SCOPED_TRACE(f.name);
        const fs::path state = dir / f.name;
        fs::create_directories(state);
        ASSERT_EQ(::mount("tmpfs", state.c_str(), "tmpfs", 0, f.options), 0) << FileErrorText(errno);
        if (f.fill) {
            fs::create_directories(state / "jtkz-upgrader");
            std::ofstream filler(state / "filler", std::ios::binary);
            const std::string block(4096, 'x');
            while (filler.write(block.data(), static_cast<std::streamsize>(block.size())))
                ;
        }
        UseStateFolder(state);
        const CliRun lost = upgrade(f.name);
        EXPECT_EQ(lost.status, kept.status);
        EXPECT_EQ(lost.out, kept.out);
        const Lines troubles = SplitLines(lost.err);
        ASSERT_EQ(troubles.size(), 1u) << lost.err;
        EXPECT_TRUE(troubles[0].starts_with("jtkz-upgrader-cli: the record of upgrades in " +
                                            (state / "jtkz-upgrader").string() + " is not kept: "))
            << troubles[0];
        EXPECT_TRUE(Contains(troubles[0], f.error)) << troubles[0];
        ::umount2(state.c_str(), MNT_DETACH);
    }
}

// A record grown past every bound: gigabytes of a sparse file glued to its
// last line, and an entry file of a gibibyte left behind. In a gibibyte of
// address space, history answers and an upgrade beside it is recorded.
TEST_F(RecordBench, AHugeRecordAndEntryFileTakeBoundedMemory)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit in the address-space limit";
#endif
    Replay({}, 1, 0);
    ASSERT_EQ(Cli({"upgrade", image.string(), "--yes"}).status, 0);
    const fs::path recordFile = State() / record::kRecordFile;
    fs::resize_file(recordFile, fs::file_size(recordFile) + (std::uint64_t{3} << 30));
    const fs::path entryFile = State() / "entry-huge.jsonl";
    std::ofstream(entryFile, std::ios::binary) << R"x({"id":"huge","port":{"name":"ZIR Virtual Port (COM6)"}})x"
                                               << "\n";
    fs::resize_file(entryFile, std::uint64_t{1} << 30);
    childLimits = [] {
        const rlimit limit{rlim_t{1} << 30, rlim_t{1} << 30};
        ::setrlimit(RLIMIT_AS, &limit);
    };

    const CliRun first = Cli({"history", "--last", "1"});
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.err, "");
    ASSERT_EQ(SplitLines(first.out).size(), 2u) << first.out;
    EXPECT_TRUE(SplitLines(first.out)[1].starts_with("2  ")) << first.out;
    EXPECT_TRUE(SplitLines(first.out)[1].ends_with("interrupted")) << first.out;

    Replay({}, 1, 0);
    const CliRun upgrade = Cli({"upgrade", image.string(), "--yes"});
    EXPECT_EQ(upgrade.status, 0) << upgrade.err;
    EXPECT_EQ(upgrade.err, "");
    const CliRun last = Cli({"history", "--last", "1"});
    EXPECT_EQ(last.status, 0) << last.err;
    ASSERT_EQ(SplitLines(last.out).size(), 2u) << last.out;
    EXPECT_TRUE(SplitLines(last.out)[1].starts_with("3  ")) << last.out;
    EXPECT_TRUE(SplitLines(last.out)[1].ends_with("succeeded")) << last.out;
    EXPECT_FALSE(fs::exists(entryFile));
}

} // namespace
