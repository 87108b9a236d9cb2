// The record of upgrades under what disks, kills and hand edits leave:
// torn lines, ids that another entry holds, lines and files of any size,
// entry files that cannot be opened, a lock that is never let go.
#include "record/RecordFile.h"
#include "record/RecordLines.h"
#include "record/UpgradeRecord.h"

#include "RecordTestFiles.h"
#include "support/TempDir.h"

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

class RecordFaultTest : public ::testing::Test {
protected:
    std::unique_ptr<record::RecordedUpgrade> Begin(const std::string& device)
    {
        std::string error;
        auto upgrade = record.Begin(json{{"port", {{"name", device}}}}, error);
        EXPECT_TRUE(upgrade) << error;
        return upgrade;
    }

    // An upgrade from its beginning to its outcome; its id.
    std::string Upgrade(const std::string& device, const std::string& outcome = "succeeded")
    {
        auto upgrade = Begin(device);
        std::string error;
        EXPECT_TRUE(upgrade->AddLine("Resetting target.", 0.5, error)) << error;
        EXPECT_TRUE(upgrade->Finish(outcome, error)) << error;
        return upgrade->Id();
    }

    std::vector<std::string> RecordedIds()
    {
        std::string error;
        const auto entries = record.Entries(error);
        EXPECT_TRUE(entries) << error;
        std::vector<std::string> ids;
        for (const json& entry : entries.value_or(std::vector<json>{}))
            ids.push_back(entry.value("id", "?"));
        return ids;
    }

    std::vector<fs::path> EntryFiles() const
    {
        return record::RecordFilesStartingWith(folder, record::kEntryFilePrefix);
    }

    int CloseInterrupted(std::string& error)
    {
        error.clear();
        return record.CloseInterrupted(error);
    }

    TempDir dir;
    const fs::path folder = dir.Path() / "jtkz-upgrader";
    const fs::path recordFile = folder / record::kRecordFile;
    record::UpgradeRecord record{folder};
};

// A power loss, a kill or a full disk cut the record's last line short, or
// a hand edit dropped its end: what comes next stays a line of its own.
TEST_F(RecordFaultTest, AnEntryAfterATornLastLineIsKept)
{
    const std::string first = Upgrade("COM5");
    const std::string torn = Upgrade("COM6");
    const std::string text = ReadFile(recordFile);
    const std::size_t secondLine = text.find('\n') + 1;
    struct Case {
        const char* name;
        std::string left;
        std::vector<std::string> ids;
    };
    const Case cases[] = {
        {"HalfOfAnEntry", text.substr(0, secondLine + (text.size() - secondLine) / 2), {first}},
        {"WithoutItsLineEnd", text.substr(0, text.size() - 1), {first, torn}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(recordFile, c.left);
        std::vector<std::string> expected = c.ids;
        expected.push_back(Upgrade("COM7"));
        EXPECT_EQ(RecordedIds(), expected);
    }
}

// The worst case of a torn line: a program stopped while it appended its
// finished entry. The next start moves the entry from its file, whole.
TEST_F(RecordFaultTest, AFinishCutMidAppendIsClosedWholeAtTheNextStart)
{
    Upgrade("COM5");
    auto upgrade = Begin("COM6");
    const fs::path file = EntryFiles().at(0);
    const std::string begun = ReadFile(file);
    std::string error;
    ASSERT_TRUE(upgrade->Finish("succeeded", error)) << error;
    const std::string text = ReadFile(recordFile);
    const std::size_t cut = text.rfind('\n', text.size() - 2) + 1 + 20;
    WriteFile(recordFile, text.substr(0, cut));
    WriteFile(file, begun + R"({"outcome":"succeeded"})" + "\n");

    EXPECT_EQ(CloseInterrupted(error), 1) << error;
    const std::vector<std::string> ids = RecordedIds();
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[1], upgrade->Id());
    EXPECT_TRUE(EntryFiles().empty());
}

// An entry file whose last line a kill cut short takes the next line whole.
TEST_F(RecordFaultTest, ALineAfterATornLineOfTheEntryFileIsKept)
{
    auto upgrade = Begin("COM5");
    const fs::path file = EntryFiles().at(0);
    std::ofstream(file, std::ios::binary | std::ios::app) << R"({"at":1,"line":"Erasing ol)";
    std::string error;
    ASSERT_TRUE(upgrade->AddLine("Copying new firmware", 2, error)) << error;
    ASSERT_TRUE(upgrade->AddFields(json{{"incomplete", true}}, error)) << error;
    ASSERT_TRUE(upgrade->Finish("succeeded", error)) << error;

    const auto entries = record.Entries(error);
    ASSERT_TRUE(entries) << error;
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ(entries->at(0)["log"], json::parse(R"([{"at": 2, "line": "Copying new firmware"}])"));
    EXPECT_TRUE(entries->at(0).value("incomplete", false));
    EXPECT_EQ(entries->at(0)["outcome"], "succeeded");
}

// A kill while an entry began: without its first line there is no entry to
// tell, and none is made up from the lines after it.
TEST_F(RecordFaultTest, AnEntryFileWithATornFirstLineAddsNoEntry)
{
    fs::create_directories(folder);
    WriteFile(folder / "entry-x.jsonl", "{\"id\":\"x\",\"start\":\"2026-12\n"
                                        "{\"at\":1,\"line\":\"Resetting target.\"}\n"
                                        "{\"set\":{\"before\":{\"version\":\"1.0\"}}}\n"
                                        "{\"outcome\":\"succeeded\"}\n");
    std::string error;
    EXPECT_EQ(CloseInterrupted(error), 0) << error;
    EXPECT_TRUE(RecordedIds().empty());
    EXPECT_TRUE(EntryFiles().empty());
}

TEST_F(RecordFaultTest, IdsCarryRandomBits)
{
    const std::regex form(R"(\d{8}T\d{6}Z-\d+-\d+-[0-9a-f]{16})");
    const std::string a = Begin("COM5")->Id();
    EXPECT_TRUE(std::regex_match(a, form)) << a;
    // Another process of the same id and count in the same second differs
    // only there.
    const std::string b = Begin("COM5")->Id();
    EXPECT_NE(a.substr(a.rfind('-')), b.substr(b.rfind('-')));
}

// An id the record holds already is another upgrade's (a process id that
// Windows gave out again, in the same second): both entries stay.
TEST_F(RecordFaultTest, AnEntryWhoseIdTheRecordHoldsIsRecordedToo)
{
    auto upgrade = Begin("COM6");
    fs::create_directories(folder);
    WriteFile(recordFile,
              json{{"id", upgrade->Id()}, {"port", {{"name", "COM5"}}}, {"outcome", "failed"}}.dump() + "\n");
    std::string error;
    ASSERT_TRUE(upgrade->Finish("succeeded", error)) << error;
    EXPECT_EQ(RecordedIds(), (std::vector<std::string>{upgrade->Id(), upgrade->Id()}));

    // The same for an entry closed as interrupted.
    auto stopped = Begin("COM7");
    stopped->Abandon();
    std::ofstream(recordFile, std::ios::binary | std::ios::app)
        << json{{"id", stopped->Id()}, {"outcome", "succeeded"}}.dump() << "\n";
    EXPECT_EQ(CloseInterrupted(error), 1) << error;
    std::string dumped;
    const auto entries = record.Entries(error);
    ASSERT_TRUE(entries) << error;
    ASSERT_EQ(entries->size(), 4u);
    EXPECT_EQ(entries->back()["id"], stopped->Id());
    EXPECT_EQ(entries->back()["outcome"], "interrupted");
}

// A file that cannot be opened (another user's, a folder of its name) is
// passed over and said; the entries after it are closed.
TEST_F(RecordFaultTest, AnEntryFileThatCannotBeOpenedHoldsUpNoOther)
{
    fs::create_directories(folder / "entry-0-folder.jsonl");
    auto stopped = Begin("COM5");
    stopped->Abandon();
    std::string error;
    EXPECT_EQ(CloseInterrupted(error), 1);
    EXPECT_NE(error.find("entry-0-folder.jsonl"), std::string::npos) << error;
    EXPECT_EQ(RecordedIds(), std::vector<std::string>{stopped->Id()});
}

// Lines of any length among the entries: the entries around them are read,
// and a line past the bound takes no more than the bound to pass.
TEST_F(RecordFaultTest, ALineOfAnyLengthIsPassedOver)
{
    const std::string before = Upgrade("COM5");
    std::ofstream(recordFile, std::ios::binary | std::ios::app)
        << R"({"id":"long","x":")" << std::string(record::kLineBound, 'x') << "\"}\n"
        << std::string(record::kLineBound + 100, '\0') << "\n";
    const std::string after = Upgrade("COM6");
    EXPECT_EQ(RecordedIds(), (std::vector<std::string>{before, after}));
}

// A runaway log stops at the entry's bound: the entry keeps its outcome and
// says it is not whole; the record's line stays within what it reads.
TEST_F(RecordFaultTest, AnEntryPastItsBoundKeepsItsOutcomeAndSaysSo)
{
    auto upgrade = Begin("COM5");
    const std::string line(1000, 'l');
    std::string error;
    for (std::uint64_t written = 0; written < record::kEntryBound + 10 * line.size(); written += line.size())
        ASSERT_TRUE(upgrade->AddLine(line, 1, error)) << error;
    ASSERT_TRUE(upgrade->Finish("succeeded", error)) << error;
    EXPECT_LE(fs::file_size(recordFile), record::kEntryBound + 4096);
    const auto entries = record.Entries(error);
    ASSERT_TRUE(entries) << error;
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_TRUE(entries->at(0).value("incomplete", false));
    EXPECT_EQ(entries->at(0)["outcome"], "succeeded");
    EXPECT_LT(entries->at(0)["log"].size(), record::kEntryBound / line.size());

    // An entry file grown past it by other hands is closed the same way.
    fs::create_directories(folder);
    std::ofstream file(folder / "entry-big.jsonl", std::ios::binary);
    file << R"({"id":"big"})"
         << "\n";
    for (std::uint64_t written = 0; written < 2 * record::kEntryBound; written += line.size() + 30)
        file << R"({"at":1,"line":")" << line << "\"}\n";
    file << R"({"outcome":"failed"})"
         << "\n";
    file.close();
    EXPECT_EQ(CloseInterrupted(error), 1) << error;
    const auto closed = record.Entries(error);
    ASSERT_TRUE(closed) << error;
    ASSERT_EQ(closed->size(), 2u);
    EXPECT_TRUE(closed->at(1).value("incomplete", false));
    EXPECT_EQ(closed->at(1)["outcome"], "failed");
}

// A holder that never lets go of the lock (a program stopped with Ctrl+Z):
// the upgrade goes on without its entry after a bounded wait, and says why.
TEST_F(RecordFaultTest, ALockNeverLetGoIsWaitedForABoundedTime)
{
    fs::create_directories(folder);
    int code = 0;
    const auto held = record::RecordFile::Open(folder / record::kLockFile, record::RecordFile::Opening::Shared,
                                               std::chrono::milliseconds(0), code);
    ASSERT_TRUE(held) << code;
    record::UpgradeRecord impatient(folder, record::kRotateAt, std::chrono::milliseconds(30));
    std::string error;
    EXPECT_FALSE(impatient.Begin(json::object(), error));
    EXPECT_NE(error.find("another program has held"), std::string::npos) << error;
    error.clear();
    EXPECT_FALSE(impatient.Snapshot(error));
    EXPECT_FALSE(error.empty());
}

} // namespace
