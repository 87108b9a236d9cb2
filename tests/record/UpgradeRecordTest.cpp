/*
 * Runs upgrades through the record in temporary folders and reads back what they leave on the
 * disk. An upgrade under way has an entry file of its own, which takes each line as it is added;
 * Finish turns that file into one JSON line of the shared record and removes it. CloseInterrupted
 * does the same for files whose program stopped, so most tests look at both places: the entry must
 * be in the record and its file gone. Beside the fixture's tests, others take the line parser, the
 * rotation by size, writers at once and the recorder that the programs use on their own.
 */
#include "record/UpgradeRecord.h"
#include "record/UpgradeRecorder.h"

#include "RecordTestFiles.h"
#include "host/TextConversion.h"
#include "support/TempDir.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

// The files of entries not yet in the record; none are left once each upgrade is finished or
// closed.
std::vector<fs::path> EntryFiles(const fs::path& folder)
{
    return record::RecordFilesStartingWith(folder, record::kEntryFilePrefix);
}

// The members' order matters: folder is built from dir and record from folder, and the temporary
// folder goes last, after the record that uses it.
class UpgradeRecordTest : public ::testing::Test {
protected:
    std::vector<json> Entries()
    {
        std::string error;
        const auto entries = record.Entries(error);
        EXPECT_TRUE(entries) << error;
        // A failed read has been reported above; an empty list then lets the caller's size check
        // fail instead of reading a missing value.
        return entries.value_or(std::vector<json>{});
    }

    std::unique_ptr<record::RecordedUpgrade> Begin(const std::string& device)
    {
        std::string error;
        auto upgrade = record.Begin(json{{"program", "jtkz-upgrader-cli"}, {"device", {{"port", device}}}}, error);
        EXPECT_TRUE(upgrade) << error;
        return upgrade;
    }

    static void Add(record::RecordedUpgrade& upgrade, const std::string& line, double at)
    {
        std::string error;
        EXPECT_TRUE(upgrade.AddLine(line, at, error)) << error;
    }

    static void Finish(record::RecordedUpgrade& upgrade, const std::string& outcome)
    {
        std::string error;
        EXPECT_TRUE(upgrade.Finish(outcome, error)) << error;
    }

    // How many entry files were dealt with; a negative count fails the test here.
    int CloseInterrupted()
    {
        std::string error;
        const int closed = record.CloseInterrupted(error);
        EXPECT_GE(closed, 0) << error;
        return closed;
    }

    TempDir dir;
    // Two levels that do not exist yet, so the first Begin has to make both.
    const fs::path folder = dir.Path() / "state" / "jtkz-upgrader";
    record::UpgradeRecord record{folder};
};

TEST_F(UpgradeRecordTest, FinishedUpgradeIsOneEntryWithItsLinesAndOutcome)
{
    auto upgrade = Begin("ZIR Virtual Port (COM5)");
    // The time is kept to thousandths: 0.0124 comes back as 0.012 below.
    Add(*upgrade, "Resetting target...", 0.0124);
    Add(*upgrade, "Upgrade successful.", 12.5);
    Finish(*upgrade, "succeeded");

    const std::vector<json> entries = Entries();
    ASSERT_EQ(entries.size(), 1u);
    const json& entry = entries[0];
    EXPECT_EQ(entry["id"], upgrade->Id());
    EXPECT_EQ(entry["program"], "jtkz-upgrader-cli");
    EXPECT_EQ(entry["device"]["port"], "ZIR Virtual Port (COM5)");
    EXPECT_EQ(entry["log"], json::parse(R"([{"at": 0.012, "line": "Resetting target..."},
                                            {"at": 12.5, "line": "Upgrade successful."}])"));
    EXPECT_EQ(entry["outcome"], "succeeded");
    EXPECT_TRUE(EntryFiles(folder).empty());

    // Finished is finished: nothing more reaches the entry.
    std::string error;
    // Both calls must return false, and the count after them shows that the refused Finish added
    // no second entry.
    EXPECT_FALSE(upgrade->AddLine("late", 13, error));
    EXPECT_FALSE(upgrade->Finish("failed", error));
    EXPECT_EQ(Entries().size(), 1u);
}

// A PC that crashes or loses its power mid-upgrade keeps the steps up to
// that moment: each line is on the disk as soon as it was added.
TEST_F(UpgradeRecordTest, EachLineIsInTheEntryFileAsSoonAsItIsAdded)
{
    auto upgrade = Begin("ZIR Virtual Port (COM5)");
    const std::vector<fs::path> files = EntryFiles(folder);
    ASSERT_EQ(files.size(), 1u);
    Add(*upgrade, "Erasing old firmware", 1);
    // The file is read while its upgrade is still open. It has no outcome line yet, so the entry
    // made from it counts as interrupted, just what the next start would record after a crash.
    const auto entry = record::EntryOfEntryFile(ReadFile(files[0]));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->at("log").back()["line"], "Erasing old firmware");
    EXPECT_EQ(entry->at("outcome"), record::kInterrupted);
    // Until it ends, an upgrade is in its own file only and readers of the record do not see it.
    EXPECT_TRUE(Entries().empty());
}

TEST_F(UpgradeRecordTest, EntryOfAProgramThatStoppedIsClosedAsInterruptedAtTheNextStart)
{
    auto stopped = Begin("ZIR Virtual Port (COM5)");
    Add(*stopped, "Copying new firmware", 3);
    auto running = Begin("ZIR Virtual Port (COM6)");
    // Leaves the entry file behind without an outcome, as a killed program would, while the other
    // upgrade still holds its own.
    stopped->Abandon();

    // The entry still being written is left to its program.
    EXPECT_EQ(CloseInterrupted(), 1);
    EXPECT_EQ(EntryFiles(folder).size(), 1u);
    // A second call finds nothing to do: the stopped entry has moved and the running one is still
    // held.
    EXPECT_EQ(CloseInterrupted(), 0);

    Finish(*running, "failed");
    const std::vector<json> entries = Entries();
    ASSERT_EQ(entries.size(), 2u);
    // Entries stand in the order they reached the record: the stopped one was closed before the
    // running one finished.
    EXPECT_EQ(entries[0]["id"], stopped->Id());
    EXPECT_EQ(entries[0]["outcome"], "interrupted");
    EXPECT_EQ(entries[0]["log"][0]["line"], "Copying new firmware");
    EXPECT_EQ(entries[1]["outcome"], "failed");
    EXPECT_TRUE(EntryFiles(folder).empty());
}

// A program stopped after its outcome was written, before or after its
// entry reached the record: the entry keeps its outcome and is there once.
TEST_F(UpgradeRecordTest, EntryStoppedOnItsWayIntoTheRecordIsThereOnceWithItsOutcome)
{
    for (const bool appended : {false, true}) {
        SCOPED_TRACE(appended ? "after the append" : "before the append");
        // The second pass must not find the first one's entry. The same record object goes on, so
        // Begin has to make the folder again.
        fs::remove_all(folder);
        auto upgrade = Begin("ZIR Virtual Port (COM5)");
        const fs::path file = EntryFiles(folder).at(0);
        // Read before Finish, which removes the file. Put back with an outcome line, it is what a
        // program leaves when it stops just before that removal.
        const std::string begun = ReadFile(file);
        Finish(*upgrade, "succeeded");
        std::ofstream(file, std::ios::binary) << begun << R"({"outcome":"succeeded"})"
                                              << "\n";
        // Without the record file the entry never arrived; with it, the entry is in both places
        // and must not be added again.
        if (!appended)
            fs::remove(folder / record::kRecordFile);

        // One in both passes: a file whose entry the record already holds is still counted and
        // removed.
        EXPECT_EQ(CloseInterrupted(), 1);
        const std::vector<json> entries = Entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0]["outcome"], "succeeded");
        EXPECT_TRUE(EntryFiles(folder).empty());
    }
}

TEST(RecordLines, LinesThatAreNoWholeObjectArePassedOver)
{
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> ids;
    };
    // A last line without its line end counts if it parses as a whole object, so only the entry
    // cut in the middle is lost. Valid JSON that is no object, empty lines and a run of NUL bytes
    // are skipped without losing the entries after them.
    const Case cases[] = {
        {"TwoEntries", "{\"id\":\"a\"}\n{\"id\":\"b\"}\n", {"a", "b"}},
        {"CutShortByAPowerLoss", "{\"id\":\"a\"}\n{\"id\":\"b\",\"log\":[{\"at\":1", {"a"}},
        {"LastLineWithoutItsEnd", "{\"id\":\"a\"}\n{\"id\":\"b\"}", {"a", "b"}},
        {"NotObjects", "[1]\n\"text\"\n\n{\"id\":\"a\"}\n42\n", {"a"}},
        {"Zeros", std::string(64, '\0') + "\n{\"id\":\"a\"}\n", {"a"}},
        {"Empty", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> ids;
        for (const json& entry : record::ParseEntries(c.text))
            ids.push_back(entry.value("id", ""));
        EXPECT_EQ(ids, c.ids);
    }
}

// Names of any script come back exactly; bytes that are no UTF-8 become
// U+FFFD, so that every line of the record stays valid JSON.
TEST_F(UpgradeRecordTest, AnyBytesStayValidJson)
{
    const std::string name = "ZIR \xD0\x92\xD0\xB8\xD1\x80\xD1\x82 \xE5\x9B\xBA\xE4\xBB\xB6 (COM5)";
    auto upgrade = Begin(name);
    // The length is given because the text holds a NUL, which would end it early. FF is never
    // valid in UTF-8, and C3 starts a two-byte character that the space after it does not
    // complete.
    Add(*upgrade, std::string("bad \xFF\xC3 bytes \0 and a NUL", 23), 1);
    Finish(*upgrade, "failed");

    const std::string text = ReadFile(folder / record::kRecordFile);
    ASSERT_FALSE(text.empty());
    // Checks the raw line, since reading through Entries would pass over an invalid line instead
    // of showing it.
    EXPECT_TRUE(json::accept(text.substr(0, text.find('\n'))));
    const std::vector<json> entries = Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]["device"]["port"], name);
    // Each of the two bad bytes becomes the three bytes of U+FFFD, so 23 bytes grow to 27; the NUL
    // stays.
    EXPECT_EQ(entries[0]["log"][0]["line"], std::string("bad \xEF\xBF\xBD\xEF\xBF\xBD bytes \0 and a NUL", 27));
}

// The record stays bounded: past its size it moves to the older file,
// which replaces the one before.
TEST(RecordRotation, KeepsTheRecordAndOneOlderFile)
{
    TempDir dir;
    // A bound of 600 bytes makes a dozen entries, each with a line of 100 characters, rotate
    // several times.
    record::UpgradeRecord record(dir.Path(), 600);
    std::vector<std::string> ids;
    for (int i = 0; i < 12; ++i) {
        std::string error;
        auto upgrade = record.Begin(json{{"n", i}}, error);
        ASSERT_TRUE(upgrade) << error;
        ASSERT_TRUE(upgrade->AddLine(std::string(100, 'x'), 0, error)) << error;
        ASSERT_TRUE(upgrade->Finish("succeeded", error)) << error;
        ids.push_back(upgrade->Id());
        // Holds after every upgrade, so the move has to come before the append that would pass the
        // bound, not after it.
        EXPECT_LE(fs::file_size(dir.Path() / record::kRecordFile), 600u);
    }
    EXPECT_TRUE(fs::exists(dir.Path() / record::kOlderRecordFile));
    std::string error;
    const auto entries = record.Entries(error);
    ASSERT_TRUE(entries) << error;
    // Fewer than twelve shows that old entries were dropped. With 5 left, the loop below compares
    // the first with ids[7] and the last with ids[11].
    ASSERT_GE(entries->size(), 2u);
    ASSERT_LT(entries->size(), 12u);
    // The newest ones, in order, without a gap.
    for (std::size_t i = 0; i < entries->size(); ++i)
        EXPECT_EQ((*entries)[i]["id"], ids[ids.size() - entries->size() + i]);
}

// A record that cannot be written is said, never thrown: the upgrade goes
// on without it.
TEST(RecordFolder, ThatCannotBeMadeIsAnErrorOnly)
{
    TempDir dir;
    // A plain file where a parent folder is needed makes creating the folder fail whatever the
    // user's rights.
    std::ofstream(dir.Path() / "file") << "not a folder";
    record::UpgradeRecord record(dir.Path() / "file" / "jtkz-upgrader");
    std::string error;
    EXPECT_FALSE(record.Begin(json{{"n", 1}}, error));
    EXPECT_FALSE(error.empty());
    error.clear();
    // A folder that does not exist holds nothing to close and nothing to read: closing gives 0 and
    // reading an empty list, not a failure.
    EXPECT_EQ(record.CloseInterrupted(error), 0);
    const auto entries = record.Entries(error);
    ASSERT_TRUE(entries);
    EXPECT_TRUE(entries->empty());
}

// Programs writing at once (the copies of upgrade --all) never mix their
// entries' lines or lose an entry.
TEST(RecordWriters, SixteenAtOnceLeaveSixteenWholeEntries)
{
    TempDir dir;
    constexpr int kWriters = 16;
    constexpr int kLines = 25;
    std::vector<std::thread> writers;
    writers.reserve(kWriters);
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&, w] {
            // Each thread opens the folder with a record object of its own, as separate programs
            // do, so nothing but the files themselves can keep the writers apart.
            record::UpgradeRecord record(dir.Path());
            std::string error;
            auto upgrade = record.Begin(json{{"writer", w}}, error);
            // A failed assertion here ends only this writer; the count of entries after the join
            // then fails too.
            ASSERT_TRUE(upgrade) << error;
            for (int l = 0; l < kLines; ++l)
                ASSERT_TRUE(upgrade->AddLine("writer " + std::to_string(w) + " line " + std::to_string(l), l, error))
                    << error;
            ASSERT_TRUE(upgrade->Finish("succeeded", error)) << error;
        });
    for (std::thread& t : writers)
        t.join();

    record::UpgradeRecord record(dir.Path());
    std::string error;
    const auto entries = record.Entries(error);
    ASSERT_TRUE(entries) << error;
    ASSERT_EQ(entries->size(), static_cast<std::size_t>(kWriters));
    std::vector<int> seen;
    for (const json& entry : *entries) {
        const int w = entry["writer"];
        seen.push_back(w);
        ASSERT_EQ(entry["log"].size(), static_cast<std::size_t>(kLines));
        for (int l = 0; l < kLines; ++l)
            EXPECT_EQ(entry["log"][l]["line"], "writer " + std::to_string(w) + " line " + std::to_string(l));
    }
    // Writers finish in any order, so only the sorted numbers can be compared: a lost or doubled
    // entry shows as a number out of place. The lines inside one entry must keep their order.
    std::sort(seen.begin(), seen.end());
    for (int w = 0; w < kWriters; ++w)
        EXPECT_EQ(seen[static_cast<std::size_t>(w)], w);
}

} // namespace

namespace {

// What an entry file's lines make of the entry: boxes among the lines, a
// countdown's lines with the time each went, fields learnt on the way.
TEST(EntryFile, LinesBoxesRemovalsAndFieldsMakeOneEntry)
{
    // A removal does not delete the line before it but gives it an "until": the line of 2 removed
    // at 3 stays, with until 3. A later set replaces a field, as OTHER.BIN does KZ.BIN, but cannot
    // touch id, log or outcome; with no outcome line, the entry ends as interrupted.
    const std::string text = R"x({"id":"a","start":"2026-12-14T11:45:00Z","port":{"name":"ZIR (COM5)"}}
{"set":{"image":{"file":"KZ.BIN"}}}
{"at":1,"line":"Please remove power from the device."}
{"at":2,"line":"Thank you... Please wait (4)"}
{"at":3,"removed":true}
{"at":3,"line":"Thank you... Please wait (3)"}
{"at":4,"box":"Unable to obtain version information from the target.","caption":"JtKzUpgrader Error"}
{"set":{"before":{"version":"1.0.5.2"},"id":"forged","log":[],"outcome":"succeeded"}}
{"set":{"image":{"file":"OTHER.BIN"}}}
)x";
    const auto entry = record::EntryOfEntryFile(text);
    ASSERT_TRUE(entry);
    // Comparing the dumped text checks the order of the keys too: image keeps its first place
    // though its value was replaced, and log and outcome come last.
    EXPECT_EQ(entry->dump(), json::parse(R"x({"id":"a","start":"2026-12-14T11:45:00Z","port":{"name":"ZIR (COM5)"},
        "image":{"file":"OTHER.BIN"},"before":{"version":"1.0.5.2"},
        "log":[{"at":1,"line":"Please remove power from the device."},
               {"at":2,"line":"Thank you... Please wait (4)","until":3},
               {"at":3,"line":"Thank you... Please wait (3)"},
               {"at":4,"box":"Unable to obtain version information from the target.","caption":"JtKzUpgrader Error"}],
        "outcome":"interrupted"})x")
                                 .dump());
}

TEST_F(UpgradeRecordTest, FieldsRemovalsAndBoxesReachTheRecord)
{
    auto upgrade = Begin("ZIR Virtual Port (COM5)");
    std::string error;
    ASSERT_TRUE(upgrade->AddFields(json{{"before", {{"version", "1.0.5.2"}}}}, error)) << error;
    Add(*upgrade, "Thank you... Please wait (4)", 1);
    ASSERT_TRUE(upgrade->RemoveLine(2, error)) << error;
    ASSERT_TRUE(upgrade->AddBox("Upgrading device mapped to drive E", "JtKzUpgrader", 2.5, error)) << error;
    Finish(*upgrade, "succeeded");
    const std::vector<json> entries = Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]["before"]["version"], "1.0.5.2");
    // The removed line is still the log's first item, so the box comes second.
    EXPECT_EQ(entries[0]["log"][0]["until"], 2);
    EXPECT_EQ(entries[0]["log"][1]["box"], "Upgrading device mapped to drive E");
    // The entry reads from its id to its outcome.
    EXPECT_EQ(entries[0].begin().key(), "id");
    EXPECT_EQ(std::prev(entries[0].end()).key(), "outcome");
}

// A program's recorder: each entry names the program, this computer and
// when it began, and the first trouble is told once.
TEST(Recorder, EntriesNameTheirProgramAndTroubleIsToldOnce)
{
    TempDir dir;
    std::vector<std::string> troubles;
    record::UpgradeRecorder recorder(dir.Path() / "state", "jtkz-upgrader-cli", "1.0.2",
                                     [&](const std::string& t) { troubles.push_back(t); });
    // Taken before Begin, so the entry's start can be equal or later but not earlier. The times
    // are compared as text, which works because year, month, day and time stand in that order at
    // fixed widths.
    const auto before = std::chrono::system_clock::now();
    auto recording = recorder.Begin(json{{"port", {{"name", "ZIR Virtual Port (COM5)"}}}});
    recording->Line("Resetting target.");
    recording->LineRemoved();
    recording->Box("text", "caption");
    recording->Set(json{{"image", {{"file", "KZ.BIN"}}}});
    recording->Finish("succeeded");
    // Calls after Finish are ignored without a word: the log keeps its two items, the outcome
    // stays and no trouble is told.
    recording->Line("after the end");
    recording->Finish("failed");

    std::string error;
    const auto entries = record::UpgradeRecord(dir.Path() / "state").Entries(error);
    ASSERT_TRUE(entries) << error;
    ASSERT_EQ(entries->size(), 1u);
    const json& e = (*entries)[0];
    EXPECT_EQ(e["program"], "jtkz-upgrader-cli");
    EXPECT_EQ(e["version"], "1.0.2");
    EXPECT_EQ(e["computer"], record::ComputerName());
    EXPECT_GE(e["start"].get<std::string>(), record::UtcTime(before));
    EXPECT_EQ(e["utcOffset"], record::UtcOffset(before));
    EXPECT_EQ(e["port"]["name"], "ZIR Virtual Port (COM5)");
    EXPECT_EQ(e["image"]["file"], "KZ.BIN");
    EXPECT_EQ(e["log"].size(), 2u);
    EXPECT_EQ(e["outcome"], "succeeded");
    // The next recorder reports into the same list, so it has to be empty up to here for the count
    // of one below to mean anything.
    EXPECT_TRUE(troubles.empty());

    // A folder that cannot be made: the commands go on, the trouble is told
    // once, for all of them.
    std::ofstream(dir.Path() / "file") << "not a folder";
    record::UpgradeRecorder blocked(dir.Path() / "file" / "state", "jtkz-upgrader-cli", "1.0.2",
                                    [&](const std::string& t) { troubles.push_back(t); });
    for (int i = 0; i < 3; ++i) {
        // Begin gives an object to call even when no entry could be made, so callers need no check
        // of their own.
        auto lost = blocked.Begin(json::object());
        lost->Line("Resetting target.");
        lost->Finish("failed");
    }
    // Three upgrades failed to record, yet one message came: the recorder remembers that it has
    // told, not each upgrade.
    ASSERT_EQ(troubles.size(), 1u);
    EXPECT_NE(troubles[0].find(Utf8FromPath(dir.Path() / "file" / "state")), std::string::npos) << troubles[0];
}

TEST(UtcOffset, IsSignHoursAndMinutes)
{
    // The value depends on the zone this machine is set to, so only the form is checked, as in
    // +05:30: a sign, two digits, a colon at index 3 and two digits.
    const std::string offset = record::UtcOffset(std::chrono::system_clock::now());
    ASSERT_EQ(offset.size(), 6u) << offset;
    EXPECT_TRUE(offset[0] == '+' || offset[0] == '-') << offset;
    EXPECT_EQ(offset[3], ':') << offset;
}

} // namespace
