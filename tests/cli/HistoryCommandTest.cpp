// The history command over a record of a few upgrades: the table, its
// filters and numbers, one entry whole, and the entries as stored.
#include "cli/HistoryCommand.h"

#include "host/TextConversion.h"
#include "record/UpgradeRecord.h"
#include "support/TempDir.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace {

using json = nlohmann::ordered_json;

// Five upgrades on two devices, as the programs record them.
const char* const kRecord[] = {
    R"x({"id":"a","start":"2026-12-13T23:30:05Z","utcOffset":"+01:00","program":"JtKzUpgrader","version":"1.0.2","computer":"BENCH-PC","port":{"name":"ZIR Virtual Port (COM5)","path":"COM5","usbLocation":"1-2.3"},"image":{"crc":"0x5A5A","timestamp":"Dec  1 2026 09:30:00","version":"2.1.0.7","file":"KZ_2_1_0_7.BIN","path":"C:\\fw\\KZ_2_1_0_7.BIN","size":8192,"family":"KZ/JT","sha256":"ab12"},"before":{"version":"1.0.5.2","crc":"0x1A2B","timestamp":"Jan 15 2024 10:20:30","family":"KZ/JT"},"drive":{"name":"E:\\","usbLocation":"1-2.3"},"log":[{"at":0.013,"line":"Resetting target."},{"at":9.2,"line":"ZIRBootload found at E:\\"},{"at":12.5,"line":"Upgrade successful."}],"outcome":"succeeded"})x",
    R"x({"id":"b","start":"2026-12-14T08:00:00Z","utcOffset":"-05:30","program":"jtkz-upgrader-cli","version":"1.0.2","computer":"bench","port":{"name":"ZIR Virtual Port (COM6)","path":"/dev/ttyACM1","usbLocation":"usb1/1-4"},"image":{"version":"2.1.0.7","file":"KZ1_3_0_0_1.BIN","family":"KZ1"},"before":{"version":"1.0.5.2","family":"KZ/JT"},"log":[{"at":0.3,"line":"Error: Selected file does not appear to be a valid KZ/JT firmware file."}],"outcome":"refused"})x",
    R"x({"id":"c","start":"2026-12-14T09:00:00Z","utcOffset":"+00:00","program":"jtkz-upgrader-cli","version":"1.0.2","computer":"bench","log":[{"at":0,"line":"No operational Kz/Jt devices found."},{"at":0.001,"line":"ZIRBootload not found."}],"outcome":"no-device"})x",
    R"x({"id":"d","start":"2026-12-14T10:00:00Z","utcOffset":"+00:00","program":"JtKzUpgrader","version":"1.0.2","computer":"BENCH-PC","port":{"name":"ZIR Virtual Port (COM5)","path":"COM5","usbLocation":"1-2.3"},"before":{"version":"2.1.0.7"},"image":{"version":"2.2.0.0","file":"KZ_2_2_0_0.BIN"},"log":[{"at":20,"line":"Thank you... Please wait (4)","until":21},{"at":21,"line":"Thank you... Please wait (3)"},{"at":22,"box":"Unable to obtain version information from the target.","caption":"JtKzUpgrader Error"}],"outcome":"interrupted"})x",
    R"x({"id":"e","start":"2026-12-14T11:00:00Z","utcOffset":"+00:00","program":"jtkz-upgrader-cli","version":"1.0.2","computer":"bench","port":{"name":"ZIR Virtual Port (COM6)","path":"/dev/ttyACM1"},"before":{"version":"1.0.5.2"},"image":{"version":"2.1.0.7","file":"KZ_2_1_0_7.BIN"},"log":[],"outcome":"closed"})x",
};

// Writes the five entries into a fresh folder for each test, so entries appended by one test never
// reach another. Run leaves the command's text in out and err, where the tests and Numbers read
// it.
class HistoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // One JSON object per line, each ended by a line feed. Binary mode keeps the line ends as
        // they are on every platform. The stream closes at the end of SetUp, so the record is
        // complete on disk before a test reads it.
        std::ofstream file(dir.Path() / record::kRecordFile, std::ios::binary);
        for (const char* line : kRecord)
            file << line << "\n";
    }

    // Upgrades by the drive path alone, after the five: no port, only the
    // drive, which the program names by its folder.
    void AppendDriveUpgrades(int count)
    {
        // Appends to what SetUp wrote, so these entries are numbered from 6. The index is also the
        // second digit of the hour, from 00:00 for the first entry on, which keeps the times valid
        // and in order for up to ten entries.
        std::ofstream file(dir.Path() / record::kRecordFile, std::ios::binary | std::ios::app);
        for (int i = 0; i < count; ++i)
            file << R"x({"id":"drive)x" << i << R"x(","start":"2026-12-15T0)x" << i
                 << R"x(:00:00Z","utcOffset":"+00:00","program":"jtkz-upgrader-cli","version":"1.0.2",)x"
                 << R"x("computer":"bench","drive":{"name":"/media/bench/ZIRBootload","usbLocation":"usb2/2-1"},)x"
                 << R"x("image":{"version":"2.1.0.7","file":"KZ_2_1_0_7.BIN"},"log":[],"outcome":"succeeded"})x"
                 << "\n";
    }

    // The table's lines below its heading, cut to their first cells.
    std::vector<std::string> Numbers() const
    {
        // Each line is cut at its first space, which gives the number only while the table starts
        // at the left edge. With ten upgrades the smaller numbers are padded, " 6" would come out
        // empty, and such a table needs another way of reading.
        std::istringstream lines(out.str());
        std::string line;
        std::getline(lines, line);
        std::vector<std::string> numbers;
        while (std::getline(lines, line))
            numbers.push_back(line.substr(0, line.find(' ')));
        return numbers;
    }

    int Run(const HistoryRequest& request)
    {
        // Cleared first, so after several runs in one test the streams hold only the last one's
        // text. The record object is made anew as well, after any entries the test has appended.
        out.str("");
        err.str("");
        record::UpgradeRecord record(dir.Path());
        return RunHistory(record, request, out, err);
    }

    TempDir dir;
    std::ostringstream out;
    std::ostringstream err;
};

TEST_F(HistoryTest, TableShowsEveryUpgradeOldestFirstInTheLocalTimeWhereItRan)
{
    // An empty request means the table with no filter. Entry 1 started at 23:30:05 UTC on the 13th
    // and, an hour ahead, shows 00:30:05 on the 14th. The version after the arrow depends on the
    // outcome: the image's for a success, the old one again for a refusal, which wrote nothing,
    // and ? for a run that was interrupted or closed. Entry 3 met no device and has a dash in each
    // of those columns.
    ASSERT_EQ(Run({}), 0) << err.str();
    EXPECT_EQ(
        out.str(),
        "#  LOCAL TIME                  DEVICE                   VERSION             IMAGE            OUTCOME\n"
        "1  2026-12-14 00:30:05 +01:00  ZIR Virtual Port (COM5)  1.0.5.2 -> 2.1.0.7  KZ_2_1_0_7.BIN   succeeded\n"
        "2  2026-12-14 02:30:00 -05:30  ZIR Virtual Port (COM6)  1.0.5.2 -> 1.0.5.2  KZ1_3_0_0_1.BIN  refused\n"
        "3  2026-12-14 09:00:00 +00:00  -                        -                   -                no-device\n"
        "4  2026-12-14 10:00:00 +00:00  ZIR Virtual Port (COM5)  2.1.0.7 -> ?        KZ_2_2_0_0.BIN   interrupted\n"
        "5  2026-12-14 11:00:00 +00:00  ZIR Virtual Port (COM6)  1.0.5.2 -> ?        KZ_2_1_0_7.BIN   closed\n");
}

TEST_F(HistoryTest, FiltersKeepEachUpgradesNumber)
{
    struct Case {
        const char* name;
        std::size_t last;   // 0: all
        const char* device; // none: any
        std::vector<std::string> numbers;
    };
    // The numbers are places in the whole record and not in the filtered table: the last two are 4
    // and 5, never 1 and 2, so a number seen here can be used to show that entry. Part of a name
    // is enough for the device, as COM6 is found inside "ZIR Virtual Port (COM6)", and a USB
    // location or a path does as well.
    const Case cases[] = {
        {"LastTwo", 2, nullptr, {"4", "5"}},   {"LastMoreThanThereAre", 50, nullptr, {"1", "2", "3", "4", "5"}},
        {"ByPortName", 0, "COM6", {"2", "5"}}, {"ByUsbLocation", 0, "1-2.3", {"1", "4"}},
        {"ByDriveName", 0, "E:", {"1"}},       {"ByPathAndLast", 1, "/dev/ttyACM1", {"5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HistoryRequest request;
        // A request without a limit leaves the field unset, so the table's 0 is never passed on as
        // a limit of none.
        if (c.last)
            request.last = c.last;
        if (c.device)
            request.device = c.device;
        ASSERT_EQ(Run(request), 0) << err.str();
        std::istringstream lines(out.str());
        std::string line;
        std::getline(lines, line); // the heading
        std::vector<std::string> numbers;
        while (std::getline(lines, line))
            numbers.push_back(line.substr(0, line.find(' ')));
        EXPECT_EQ(numbers, c.numbers);
    }
    // A filter that matches nothing is an answer and not an error: the status stays 0 and the
    // sentence goes to standard output.
    ASSERT_EQ(Run({false, std::nullopt, "COM9", std::nullopt}), 0);
    EXPECT_EQ(out.str(), "No recorded upgrade matches.\n");
}

// An upgrade by the drive path names no port: the place its drive hung at
// finds it.
TEST_F(HistoryTest, DeviceFindsAnUpgradeByItsDrivesUsbLocation)
{
    AppendDriveUpgrades(2);
    HistoryRequest request;
    // The appended entries have no port, and the drive's name, a folder, does not contain this
    // text, so only the drive's USB location can match.
    request.device = "usb2/2-1";
    ASSERT_EQ(Run(request), 0) << err.str();
    EXPECT_EQ(Numbers(), (std::vector<std::string>{"6", "7"})) << out.str();
}

// From the tenth upgrade on the numbers are of two widths: they align on
// their last digit.
TEST_F(HistoryTest, NumbersAlignRightFromTheTenthUpgradeOn)
{
    // Five and five make ten, the smallest record with a number of two digits.
    AppendDriveUpgrades(5);
    ASSERT_EQ(Run({}), 0) << err.str();
    std::istringstream lines(out.str());
    std::vector<std::string> starts;
    // Four characters take in the number's column, two wide, and the two spaces after it. The
    // heading's # is aligned with the numbers.
    for (std::string line; std::getline(lines, line);)
        starts.push_back(line.substr(0, 4));
    EXPECT_EQ(starts, (std::vector<std::string>{" #  ", " 1  ", " 2  ", " 3  ", " 4  ", " 5  ", " 6  ", " 7  ", " 8  ",
                                                " 9  ", "10  "}))
        << out.str();
}

TEST_F(HistoryTest, ShowPrintsOneUpgradeWhole)
{
    // The fourth field is the number of the entry to show, counted from 1 as in the table. Times
    // in the log are seconds since the start with three decimals whatever was stored: 9.2 becomes
    // +9.200 and 12.5 becomes +12.500.
    ASSERT_EQ(Run({false, std::nullopt, std::nullopt, 1}), 0) << err.str();
    EXPECT_EQ(out.str(),
              "Upgrade 1, 2026-12-14 00:30:05 +01:00: JtKzUpgrader 1.0.2 on BENCH-PC\n"
              "Port: ZIR Virtual Port (COM5) (COM5, USB location 1-2.3)\n"
              "Drive: E:\\ (USB location 1-2.3)\n"
              "Device before: 1.0.5.2, CRC 0x1A2B, Jan 15 2024 10:20:30 (KZ/JT)\n"
              "Image: C:\\fw\\KZ_2_1_0_7.BIN (8192 bytes): 2.1.0.7, CRC 0x5A5A, Dec  1 2026 09:30:00 (KZ/JT)\n"
              "Image SHA-256: ab12\n"
              "Outcome: succeeded\n"
              "Log:\n"
              "  +0.013 s  Resetting target.\n"
              "  +9.200 s  ZIRBootload found at E:\\\n"
              "  +12.500 s  Upgrade successful.\n");

    // A countdown's line says when it was taken off; a box says its caption.
    ASSERT_EQ(Run({false, std::nullopt, std::nullopt, 4}), 0) << err.str();
    // Copied, because the next Run clears the stream.
    const std::string text = out.str();
    EXPECT_NE(text.find("  +20.000 s  Thank you... Please wait (4)  (taken off at +21.000 s)\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("  +22.000 s  [JtKzUpgrader Error] Unable to obtain version information from the target.\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Outcome: interrupted\n"), std::string::npos) << text;

    // As stored.
    ASSERT_EQ(Run({true, std::nullopt, std::nullopt, 3}), 0) << err.str();
    // Number 3 is kRecord[2], as the array counts from 0. The comparison is character for
    // character, so the order of the keys and the spacing have to survive.
    EXPECT_EQ(out.str(), std::string(kRecord[2]) + "\n");

    // The newest is there to be shown as the oldest is.
    ASSERT_EQ(Run({false, std::nullopt, std::nullopt, 5}), 0) << err.str();
    // Only the heading is compared. Number 5 is the upper end of the range, where a count from 0
    // mixed up with a count from 1 would show.
    EXPECT_EQ(out.str().substr(0, out.str().find('\n')),
              "Upgrade 5, 2026-12-14 11:00:00 +00:00: jtkz-upgrader-cli 1.0.2 on bench");
}

// Only an entry whose program lost lines of it says so.
TEST(History, OnlyAnEntryThatLostLinesSaysSo)
{
    // The line feed at the end tells the two apart: "Outcome: failed" alone is also the start of
    // the longer line, and the second case would pass with the note still there.
    const std::pair<bool, std::string> cases[] = {
        {true, "Outcome: failed (the record lost some lines)\n"},
        {false, "Outcome: failed\n"},
    };
    for (const auto& [incomplete, line] : cases) {
        const std::string text = HistoryEntryText(json{{"outcome", "failed"}, {"incomplete", incomplete}}, 1);
        EXPECT_NE(text.find(line), std::string::npos) << text;
    }
}

TEST_F(HistoryTest, ShowOfNoSuchUpgradeSaysWhichThereAre)
{
    // One past either end of the range: 6 follows the last entry, and 0 comes before the first,
    // where taking 1 off an unsigned number would wrap to a huge index. Nothing goes to standard
    // output, and the status is 2.
    for (const std::size_t n : {std::size_t{6}, std::size_t{0}}) {
        EXPECT_EQ(Run({false, std::nullopt, std::nullopt, n}), 2);
        EXPECT_EQ(out.str(), "");
        EXPECT_NE(err.str().find("no upgrade " + std::to_string(n) + " in the record: it holds 1 to 5"),
                  std::string::npos)
            << err.str();
    }
}

TEST_F(HistoryTest, JsonPrintsTheChosenUpgradesAsStored)
{
    // Four of the five entries have COM in their port's name, all but the third, and the last two
    // of them are 4 and 5. They come out one per line and exactly as stored, which makes the
    // output a valid record in itself.
    ASSERT_EQ(Run({true, 2, "COM", std::nullopt}), 0) << err.str();
    EXPECT_EQ(out.str(), std::string(kRecord[3]) + "\n" + kRecord[4] + "\n");
}

TEST(History, OfAnEmptyOrMissingRecordSaysWhere)
{
    // Works without the fixture, which would have written a record. The folder below the temporary
    // one is not created here, so the command has to cope with a missing folder and not only a
    // missing file.
    TempDir dir;
    record::UpgradeRecord record(dir.Path() / "jtkz-upgrader");
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(RunHistory(record, {}, out, err), 0);
    EXPECT_EQ(out.str(), "No upgrade is recorded yet in " + Utf8FromPath(dir.Path() / "jtkz-upgrader") + ".\n");
    out.str("");
    // In JSON the sentence would be a line that does not parse, so an empty record prints nothing
    // at all, with the status still 0.
    EXPECT_EQ(RunHistory(record, {true, std::nullopt, std::nullopt, std::nullopt}, out, err), 0);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), "");
}

TEST(History, LocalStartTimeCrossesDaysAndYears)
{
    struct Case {
        const char* start;
        const char* offset;
        const char* local;
    };
    // A negative offset counts for its minutes too: 02:00 less 5:30 is 20:30 on the day before,
    // where adding the 30 minutes would give 21:30. From 22:00 on 28 February 2028, 5:45 more
    // leads to the 29th, as that is a leap year. If the time or the offset cannot be read, the
    // start is returned as it is stored.
    const Case cases[] = {
        {"2026-12-31T23:30:00Z", "+01:00", "2027-01-01 00:30:00 +01:00"},
        {"2026-03-01T02:00:00Z", "-05:30", "2026-02-28 20:30:00 -05:30"},
        {"2028-02-28T22:00:00Z", "+05:45", "2028-02-29 03:45:00 +05:45"},
        {"not a time", "+01:00", "not a time"},
        {"2026-12-14T10:00:00Z", "garbage", "2026-12-14T10:00:00Z"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LocalStartTime(json{{"start", c.start}, {"utcOffset", c.offset}}), c.local) << c.start;
}

} // namespace

namespace {

// The record is a text file: an entry edited by hand, with fields of other
// types, is shown with what can be read, never ends the program.
TEST(History, AnEntryEditedByHandShowsWhatCanBeRead)
{
    // Nearly every field has a type the programs do not write: port is a text where an object
    // belongs, before is an array, size is negative, and the log's first element is a bare number.
    const json entry = json::parse(R"x({"id":5,"start":7,"program":["x"],"port":"COM5","drive":{"name":3},
        "image":{"size":-1,"file":{}},"before":[],"incomplete":"yes","outcome":3,
        "log":[1,{"at":"x","line":2,"until":"y"},{"box":{},"caption":4}]})x");
    // The second argument gives each entry its number in the record, as a filtered table does not
    // count from 1. The two lines are the heading and the entry's own.
    const std::vector<std::string> table = HistoryTable({entry}, {1});
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[1], "1  ?           -       ? -> ?   -      interrupted");
    // What cannot be read becomes ?, an unreadable outcome counts as interrupted, and "yes" is no
    // boolean, so no note about lost lines appears. The log's bare number is dropped, while the
    // two objects keep a line each, with empty text. An "until" that is there but unreadable still
    // marks its line as taken off, and the box falls back to the caption JtKzUpgrader.
    EXPECT_EQ(HistoryEntryText(entry, 1), "Upgrade 1, ?: ? ? on ?\n"
                                          "Port: ? (?, USB location unknown)\n"
                                          "Drive: ? (USB location unknown)\n"
                                          "Device before: ?, CRC ?, ? (?)\n"
                                          "Image: ? (? bytes): ?, CRC ?, ? (?)\n"
                                          "Image SHA-256: ?\n"
                                          "Outcome: interrupted\n"
                                          "Log:\n"
                                          "  +? s    (taken off at +? s)\n"
                                          "  +? s  [JtKzUpgrader] \n");
}

} // namespace
