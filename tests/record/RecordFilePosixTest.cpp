// The record's files on POSIX systems: who may read them, links planted in
// a shared folder, a disk that fills mid-line, the local time's offset.
#include "record/RecordFile.h"
#include "record/UpgradeRecord.h"
#include "record/UpgradeRecorder.h"

#include "RecordTestFiles.h"
#include "support/TempDir.h"

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

unsigned Mode(const fs::path& path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// The record names the computer, the user's folders and every message: its
// folders and files are the user's alone, whatever the umask.
TEST(RecordFilePosix, FoldersAndFilesAreTheUsersAlone)
{
    TempDir dir;
    fs::create_directories(dir.Path() / "home");
    fs::permissions(dir.Path() / "home", fs::perms(0755));
    const mode_t umask = ::umask(0);
    const fs::path folder = dir.Path() / "home" / "state" / "jtkz-upgrader";
    record::UpgradeRecord record(folder);
    std::string error;
    auto upgrade = record.Begin(json::object(), error);
    ASSERT_TRUE(upgrade) << error;
    const fs::path entryFile = record::RecordFilesStartingWith(folder, record::kEntryFilePrefix).at(0);
    EXPECT_EQ(Mode(entryFile), 0600u);
    ASSERT_TRUE(upgrade->Finish("succeeded", error)) << error;
    ::umask(umask);
    EXPECT_EQ(Mode(dir.Path() / "home" / "state"), 0700u);
    EXPECT_EQ(Mode(folder), 0700u);
    EXPECT_EQ(Mode(folder / record::kRecordFile), 0600u);
    EXPECT_EQ(Mode(folder / record::kLockFile), 0600u);
    // A folder that was there keeps what its user gave it.
    EXPECT_EQ(Mode(dir.Path() / "home"), 0755u);
}

// A link named as an entry file, planted in a folder others may write
// (--record DIR): it leads nowhere, and what it points at is left alone.
TEST(RecordFilePosix, AnEntryFileThatIsALinkIsNeverFollowed)
{
    TempDir dir;
    const fs::path folder = dir.Path() / "shared";
    fs::create_directories(folder);
    const std::string target = "{\"id\":\"planted\"}\n{\"outcome\":\"succeeded\"}\n";
    std::ofstream(dir.Path() / "elsewhere.jsonl", std::ios::binary) << target;
    fs::create_symlink(dir.Path() / "elsewhere.jsonl", folder / "entry-planted.jsonl");
    record::UpgradeRecord record(folder);
    std::string error;
    EXPECT_EQ(record.CloseInterrupted(error), 0);
    EXPECT_NE(error.find("entry-planted.jsonl"), std::string::npos) << error;
    const auto entries = record.Entries(error);
    ASSERT_TRUE(entries) << error;
    EXPECT_TRUE(entries->empty());
    EXPECT_EQ(ReadFile(dir.Path() / "elsewhere.jsonl"), target);
}

// A disk that fills in the middle of a line: the entry loses that line,
// and says so once the disk has room again, on a line of its own.
TEST(RecordFilePosix, AnEntryCutByAFullDiskSaysItIsIncomplete)
{
    TempDir dir;
    std::vector<std::string> troubles;
    record::UpgradeRecorder recorder(dir.Path(), "jtkz-upgrader-cli", "1.0.2",
                                     [&](const std::string& t) { troubles.push_back(t); });
    auto recording = recorder.Begin(json::object());
    recording->Line("Resetting target.");
    const fs::path entryFile = record::RecordFilesStartingWith(dir.Path(), record::kEntryFilePrefix).at(0);

    // RLIMIT_FSIZE stands in for the full disk: a write past it is cut
    // short, the next one fails.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit full = saved;
    full.rlim_cur = fs::file_size(entryFile) + 20;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
    recording->Line("Erasing old firmware, a line longer than the room left");
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
    std::signal(SIGXFSZ, previous);
    EXPECT_GT(fs::file_size(entryFile), full.rlim_cur - 20) << "the write was not cut partway";

    recording->Line("lost as well: the entry is not whole");
    recording->Finish("succeeded");
    EXPECT_EQ(troubles.size(), 1u);
    std::string error;
    const auto entries = record::UpgradeRecord(dir.Path()).Entries(error);
    ASSERT_TRUE(entries) << error;
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_TRUE(entries->at(0).value("incomplete", false));
    EXPECT_EQ(entries->at(0)["outcome"], "succeeded");
    EXPECT_EQ(entries->at(0)["log"].size(), 1u);
}

// Every test runs in UTC otherwise; the offset's sign and minutes matter
// west and east of it.
TEST(RecordFilePosix, UtcOffsetWestAndEastOfUtc)
{
    // NOLINTBEGIN(concurrency-mt-unsafe): no other thread runs here
    const char* saved = std::getenv("TZ");
    const std::string previous = saved ? saved : "";
    struct Case {
        const char* tz;
        const char* offset;
    };
    for (const Case& c :
         {Case{"EST5", "-05:00"}, Case{"IST-5:30", "+05:30"}, Case{"NST3:30", "-03:30"}, Case{"UTC0", "+00:00"}}) {
        SCOPED_TRACE(c.tz);
        ::setenv("TZ", c.tz, 1);
        ::tzset();
        EXPECT_EQ(record::UtcOffset(std::chrono::system_clock::now()), c.offset);
    }
    if (saved)
        ::setenv("TZ", previous.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
    // NOLINTEND(concurrency-mt-unsafe)
}

} // namespace
