#include "upgrade/DriveFiles.h"
#include "upgrade/UpgradeWorker.h"

#include "SyscallTrace.h"
#include "TestBytes.h"
#include "support/RecordingHost.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <ostream>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// The first `event` at or after `from`; kNone when there is none.
std::size_t Find(const Trace& trace, const std::string& event, std::size_t from = 0)
{
    for (std::size_t i = from; i < trace.size(); ++i)
        if (trace[i] == event)
            return i;
    return kNone;
}

std::size_t FindLast(const Trace& trace, const std::string& event)
{
    for (std::size_t i = trace.size(); i > 0; --i)
        if (trace[i - 1] == event)
            return i - 1;
    return kNone;
}

std::string Lines(const Trace& trace)
{
    std::string text = "trace:";
    for (const std::string& event : trace)
        text += "\n  " + event;
    return text;
}

// A drive folder and the user's image folder under one traced folder.
class DriveTraceTest : public ::testing::Test {
protected:
    DriveTraceTest()
    {
        fs::create_directory(root / "drive");
        fs::create_directory(root / "pc");
    }

    std::string Drive() const { return (root / "drive").string(); }
    fs::path Image() const { return root / "pc" / "NEW.BIN"; }

    TempDir root;
};

TEST_F(DriveTraceTest, CopySyncsTheFileAfterItsLastWriteAndThenTheFolderHoldingIt)
{
    // An empty image has no write; a large one has several.
    for (const std::size_t size : {0u, 200003u}) {
        SCOPED_TRACE(size);
        fs::remove(root / "drive" / "FIRMWARE.BIN");
        WriteBytes(Image(), PatternBytes(size));
        TraceScope scope(root.Path());

        ASSERT_TRUE(CopyFileToDrive(Image().string(), Drive(), "FIRMWARE.BIN").ok());

        const Trace trace = scope.Events();
        const std::size_t created = Find(trace, "create drive/FIRMWARE.BIN");
        const std::size_t lastWrite = FindLast(trace, "write drive/FIRMWARE.BIN");
        const std::size_t fileSync = Find(trace, "fsync drive/FIRMWARE.BIN", lastWrite == kNone ? 0 : lastWrite);
        ASSERT_NE(created, kNone) << Lines(trace);
        EXPECT_EQ(lastWrite == kNone, size == 0) << Lines(trace);
        ASSERT_NE(fileSync, kNone) << "no sync of the file after its last write; " << Lines(trace);
        EXPECT_GT(fileSync, created) << Lines(trace);
        // The folder's sync makes the new entry durable: it has to come after
        // the entry exists and after the file's data is on the medium, or a
        // restart may find an entry without its data.
        EXPECT_NE(Find(trace, "fsync drive", fileSync), kNone)
            << "no sync of the folder after the file's; " << Lines(trace);
        EXPECT_EQ(Find(trace, "write pc/NEW.BIN"), kNone) << Lines(trace);
    }
}

struct RemovalRow {
    const char* name;
    const char* removed;
    std::function<void(const fs::path& root)> run;
};

void PrintTo(const RemovalRow& row, std::ostream* out)
{
    *out << row.name;
}

class RemovalTraceTest : public DriveTraceTest, public ::testing::WithParamInterface<RemovalRow> {};

TEST_P(RemovalTraceTest, SyncsTheFolderAfterTheUnlink)
{
    const RemovalRow& row = GetParam();
    WriteBytes(root / "drive" / "STARTAPP.DEL", {});
    TraceScope scope(root.Path());

    row.run(root.Path());

    const Trace trace = scope.Events();
    const std::size_t unlinked = Find(trace, std::string("unlink drive/") + row.removed);
    ASSERT_NE(unlinked, kNone) << Lines(trace);
    EXPECT_NE(Find(trace, "fsync drive", unlinked), kNone) << Lines(trace);
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "drive" / row.removed)));
}

INSTANTIATE_TEST_SUITE_P(
    EveryRemoval, RemovalTraceTest,
    ::testing::Values(
        RemovalRow{
            "DeletedMarker", "STARTAPP.DEL",
            [](const fs::path& root) { EXPECT_TRUE(DeleteDriveFile((root / "drive").string(), "STARTAPP.DEL").ok()); }},
        // A folder as the source opens, then fails at its first
        // read, after the destination was created.
        RemovalRow{"PartialCopy", "FIRMWARE.BIN",
                   [](const fs::path& root) {
                       EXPECT_FALSE(
                           CopyFileToDrive((root / "pc").string(), (root / "drive").string(), "FIRMWARE.BIN").ok());
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DriveTraceTest, CompareDropsTheDrivesCachedPagesAfterSyncingThemAndBeforeReading)
{
    WriteBytes(Image(), PatternBytes(200003));
    ASSERT_TRUE(CopyFileToDrive(Image().string(), Drive(), "FIRMWARE.BIN").ok());
    TraceScope scope(root.Path());

    EXPECT_EQ(CompareDriveFile(Image().string(), Drive(), "FIRMWARE.BIN"), DriveFileMatch::Same);

    // Pages still dirty are not dropped: the sync has to come first.
    const Trace trace = scope.Events();
    const std::size_t synced = Find(trace, "fsync drive/FIRMWARE.BIN");
    const std::size_t dropped = Find(trace, "drop-cache drive/FIRMWARE.BIN");
    const std::size_t firstRead = Find(trace, "read drive/FIRMWARE.BIN");
    ASSERT_NE(synced, kNone) << Lines(trace);
    ASSERT_NE(dropped, kNone) << Lines(trace);
    ASSERT_NE(firstRead, kNone) << Lines(trace);
    EXPECT_LT(synced, dropped) << Lines(trace);
    EXPECT_LT(dropped, firstRead) << Lines(trace);
    EXPECT_EQ(Find(trace, "drop-cache pc/NEW.BIN"), kNone) << Lines(trace);
}

// A drive that acknowledges the deletion of the old image and keeps it: the
// erase fails without an error of the system to show, and the device is
// never told to start.
TEST_F(DriveTraceTest, WorkerGivesUpOnAnImageTheDriveKeepsAfterAcknowledgingItsDeletion)
{
    const fs::path drive = root / "drive";
    const auto oldImage = PatternBytes(24576, 3);
    WriteBytes(drive / "README.HTM", PatternBytes(700, 11));
    WriteBytes(drive / "FIRMWARE.BIN", oldImage);
    WriteBytes(drive / "STARTAPP.DEL", {});
    WriteBytes(Image(), PatternBytes(70001, 17));
    RecordingHost host;
    std::atomic<bool> stop{false};
    std::vector<std::string> lines;
    int probes = 0;
    WorkerPorts ports;
    ports.appendLog = [&](const std::string& text) { lines.push_back(text); };
    ports.removeLastLogLine = [&] { lines.pop_back(); };
    ports.enableCommands = [](bool) {};
    ports.probeTarget = [&] {
        ++probes;
        return TargetAnswer::None;
    };
    // A worker that goes on past the erase would wait for a power cycle
    // that never comes.
    int waits = 0;
    host.OnSleep([&](std::chrono::milliseconds) {
        if (++waits > 300)
            stop = true;
    });
    TraceScope scope(root.Path());
    scope.KeepOnUnlink("FIRMWARE.BIN");

    const WorkerOutcome outcome = RunUpgradeWorker(
        UpgradeJob{HostDrive{Drive(), "ZIRBootload", 0, "E:\\", "E"}, Image().string(), "NEW.BIN"}, ports, host, stop);

    EXPECT_EQ(outcome, WorkerOutcome::Failed);
    EXPECT_EQ(lines, (std::vector<std::string>{"Erasing old firmware", "Error: Cannot erase old firmware on E:\\.",
                                               "Upgrade failed. Please reset the device and try again.", ""}));
    EXPECT_EQ(host.Sleeps(), std::vector<long long>(300, 100));
    EXPECT_EQ(probes, 0);
    const Trace trace = scope.Events();
    EXPECT_NE(Find(trace, "kept drive/FIRMWARE.BIN"), kNone) << Lines(trace);
    EXPECT_EQ(Find(trace, "unlink drive/STARTAPP.DEL"), kNone) << Lines(trace);
    EXPECT_EQ(ReadBytes(drive / "FIRMWARE.BIN"), oldImage);
    EXPECT_TRUE(fs::exists(drive / "STARTAPP.DEL"));
}

} // namespace
