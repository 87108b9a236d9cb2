// Each append to the record's files reaches the disk before it returns, on
// Windows too: every write to a record file is followed by a flush of that
// file before the next write, as the calls reach ntdll.
#include "record/UpgradeRecord.h"

#include "support/TempDir.h"
#include "upgrade/FileCallTraceWindows.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using json = nlohmann::ordered_json;

TEST(RecordFileWindowsTrace, EveryWriteIsFlushedBeforeTheNext)
{
    TempDir dir;
    record::UpgradeRecord record(dir.Path());
    std::string error;
    std::vector<FileCall> calls;
    {
        const FileCallTrace trace({dir.Path().string()});
        auto upgrade = record.Begin(json::object(), error);
        ASSERT_TRUE(upgrade) << error;
        ASSERT_TRUE(upgrade->AddLine("Resetting target.", 1, error)) << error;
        ASSERT_TRUE(upgrade->RemoveLine(2, error)) << error;
        ASSERT_TRUE(upgrade->AddBox("text", "caption", 3, error)) << error;
        ASSERT_TRUE(upgrade->AddFields(json{{"before", "1.0"}}, error)) << error;
        ASSERT_TRUE(upgrade->Finish("succeeded", error)) << error;
        calls = trace.Calls();
    }
    // Begin, four items and the outcome to the entry's file, the entry to
    // the record.
    std::size_t writes = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].kind != FileCall::Kind::Write)
            continue;
        ++writes;
        bool flushed = false;
        for (std::size_t j = i + 1; j < calls.size() && !flushed; ++j) {
            if (calls[j].kind == FileCall::Kind::Write && calls[j].path != calls[i].path)
                break;
            flushed = calls[j].kind == FileCall::Kind::Flush && calls[j].path == calls[i].path;
        }
        EXPECT_TRUE(flushed) << "write " << i << " to " << calls[i].path << " is not flushed; " << Describe(calls);
    }
    EXPECT_GE(writes, 7u) << Describe(calls);
}

} // namespace
