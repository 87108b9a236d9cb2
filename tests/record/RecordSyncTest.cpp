// Each append to the record's files is written through to the disk before
// it returns: this program counts the fdatasync calls that reach the C
// library, its own definition standing in front of the library's.
#include "record/UpgradeRecord.h"

#include "support/TempDir.h"

#include <atomic>
#include <functional>

#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {
std::atomic<int> g_syncs{0};
} // namespace

extern "C" int fdatasync(int fd)
{
    ++g_syncs;
    return static_cast<int>(::syscall(SYS_fdatasync, fd));
}

namespace {

using json = nlohmann::ordered_json;

TEST(RecordSync, EveryAppendIsWrittenThrough)
{
    TempDir dir;
    record::UpgradeRecord record(dir.Path());
    std::string error;
    std::unique_ptr<record::RecordedUpgrade> upgrade;
    const auto synced = [&](const char* what, const std::function<bool()>& step) {
        const int before = g_syncs;
        EXPECT_TRUE(step()) << what << ": " << error;
        EXPECT_GT(g_syncs, before) << what;
    };
    synced("Begin", [&] { return (upgrade = record.Begin(json::object(), error)) != nullptr; });
    synced("AddLine", [&] { return upgrade->AddLine("Resetting target.", 1, error); });
    synced("RemoveLine", [&] { return upgrade->RemoveLine(2, error); });
    synced("AddBox", [&] { return upgrade->AddBox("text", "caption", 3, error); });
    synced("AddFields", [&] { return upgrade->AddFields(json{{"before", "1.0"}}, error); });
    // The outcome to the entry's file, the entry to the record.
    const int before = g_syncs;
    ASSERT_TRUE(upgrade->Finish("succeeded", error)) << error;
    EXPECT_GE(g_syncs - before, 2);
}

} // namespace
