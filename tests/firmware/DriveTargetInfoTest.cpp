#include "firmware/DriveTargetInfo.h"
#include "firmware/TargetFamily.h"
#include "gui/qt/QtKelUpgraderDlg.h"
#include "sim/SimulatedDrive.h"
#include "sim/SimulatedHost.h"
#include "support/FakeModalUi.h"
#include "support/TempDir.h"

#include <csignal>
#include <filesystem>
#include <fstream>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

using namespace std::string_literals;

namespace {

struct ReadmeCase {
    const char* name;
    std::string text;
    const char* version;
    const char* crc;
};

class ParseReadmeTable : public ::testing::TestWithParam<ReadmeCase> {};

// A key is 11 characters long, including the space after its colon. The version is at most the
// next 7 characters behind a fixed "0.0.", the CRC at most the next 6, so "Version  : ABCDEFGH"
// gives "0.0.ABCDEFG". No row yields a timestamp.
TEST_P(ParseReadmeTable, TakesFixedWidthsAfterTheExactKeys)
{
    const ReadmeCase& c = GetParam();
    const VersionInfo info = ParseReadme(c.text);
    EXPECT_EQ(info.version, c.version);
    EXPECT_EQ(info.crc, c.crc);
    EXPECT_EQ(info.timestamp, "Unknown");
}

// The search for one key does not skip what the other took as its value: in "CRC      : Version  :
// " the CRC is "Versio", and the version key is still found, with nothing after it. The row with
// 12 and a NUL splits its literal because \0 directly followed by 34 would be read as one octal
// escape; the s suffix keeps the characters behind the NUL in the string.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseReadmeTable,
    ::testing::Values(
        ReadmeCase{"Typical", "<PRE>\r\nVersion  : 1.0.5.2\r\nCRC      : 0x1A2B\r\n", "0.0.1.0.5.2", "0x1A2B"},
        ReadmeCase{"LongerValuesAreCut", "Version  : ABCDEFGH CRC      : ABCDEFGH", "0.0.ABCDEFG", "ABCDEF"},
        ReadmeCase{"KeysAtTheEnd", "CRC      : Version  : ", "0.0.", "Versio"},
        ReadmeCase{"ValuesClampedAtTheEnd", "CRC      : 0x1Version  : 1.2", "0.0.1.2", "0x1Ver"},
        ReadmeCase{"FirstOccurrenceCounts", "Version  : 1111111 Version  : 2222222", "0.0.1111111", "Unknown"},
        ReadmeCase{"OneSpaceBeforeTheColon", "Version : 1.2.3.4\nCRC     : 0x1234\n", "Unknown", "Unknown"},
        ReadmeCase{"LetterCaseMatters", "VERSION  : 1.2.3.4\ncrc      : 0x1234\n", "Unknown", "Unknown"},
        ReadmeCase{"TextEndsAtTheFirstNul",
                   "Version  : 12\0"
                   "34567 CRC      : 0xFFFF"s,
                   "0.0.12", "Unknown"},
        ReadmeCase{"ValueThatHoldsTheOtherKey", "Version  : CRC      : 0x77", "0.0.CRC    ", "0x77"},
        ReadmeCase{"KeyAfterItsOwnFirstLetter", "VVersion  : 1.2.3.4CCRC      : 0xBEEF", "0.0.1.2.3.4", "0xBEEF"},
        ReadmeCase{"OneKeyFarBehindTheOther", "CRC      : 0xABCD" + std::string(300, '.') + "Version  : 9.8.7.6",
                   "0.0.9.8.7.6", "0xABCD"},
        ReadmeCase{"NulInsideAKey", "Version  : 1.2.3.4 CRC   \0   : 0x1234"s, "0.0.1.2.3.4", "Unknown"},
        ReadmeCase{"Empty", "", "Unknown", "Unknown"}),
    [](const auto& info) { return std::string(info.param.name); });

// Stops at the first Feed that returns false, so the result must be complete by then. substr
// shortens the last part: 10 characters in parts of 4 go in as 4, 4 and 2. The size must not be 0,
// or the loop would not advance.
VersionInfo ScanInParts(std::string_view text, std::size_t size)
{
    ReadmeScan scan;
    for (std::size_t at = 0; at < text.size() && scan.Feed(text.substr(at, size)); at += size) {
    }
    return scan.Result();
}

// A file is read in parts: wherever they split the text, keys and values
// cut by a split are put together as in the whole text.
TEST_P(ParseReadmeTable, GivesTheSameResultInPartsSplitAnywhere)
{
    const ReadmeCase& c = GetParam();
    const VersionInfo whole = ParseReadme(c.text);
    for (std::size_t size = 1; size <= c.text.size(); ++size) {
        SCOPED_TRACE("parts of " + std::to_string(size));
        EXPECT_EQ(ScanInParts(c.text, size), whole);
    }
    const std::string_view text = c.text;
    // Cut 0 feeds an empty part first, which must not end the scan; the last cut feeds an empty
    // part after the whole text.
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        ReadmeScan scan;
        if (scan.Feed(text.substr(0, cut)))
            scan.Feed(text.substr(cut));
        EXPECT_EQ(scan.Result(), whole);
    }
}

// Once one value is found, what the scan holds while it looks for the other
// key is what could still be the start of that key, not the text since the
// value found.
TEST(ReadmeScan, HoldsNoMoreThanAKeyAndItsValueAfterOneValueIsFound)
{
    const std::size_t keyAndValue = std::string_view("Version  : ").size() + 7;
    for (const char* found : {"Version  : 1.0.5.2\r\n", "CRC      : 0x1A2B\r\n"}) {
        SCOPED_TRACE(found);
        ReadmeScan scan;
        ASSERT_TRUE(scan.Feed(found));
        const std::string filler(4096, '.');
        for (int part = 0; part < 16; ++part)
            ASSERT_TRUE(scan.Feed(filler));
        EXPECT_LE(scan.Held(), keyAndValue);
    }
}

class ReadDriveTargetInfoTest : public ::testing::Test {
protected:
    void SetUp() override { g_kz1Target = false; }
    void TearDown() override { g_kz1Target = false; }

    // Attaches the drive as E and reads it the way the Upgrade command does.
    void Read(SimulatedDrive::Contents contents)
    {
        SimulatedDrive drive(dir.Path(), 'E', std::move(contents));
        drive.Attach();
        const std::vector<HostDrive> drives = host.ListDrives();
        ASSERT_EQ(drives.size(), 1u);
        // Any field that ReadDriveTargetInfo failed to write would still say stale and fail the
        // caller's comparison.
        dlg.m_targetInfo = {"stale", "stale", "stale"};
        dlg.ReadDriveTargetInfo(drives[0]);
    }

    // The order matters: host is built from dir's path, and dlg from host and ui, so each must be
    // declared before its user and is destroyed after it.
    TempDir dir;
    SimulatedHost host{dir.Path()};
    FakeModalUi ui;
    QtKelUpgraderDlg dlg{host, ui};
};

const VersionInfo kUnknownInfo{"Unknown", "Unknown", "Unknown"};

TEST_F(ReadDriveTargetInfoTest, ReadsVersionAndCrcFromTheReadme)
{
    Read(SimulatedDrive::Bootloader());
    EXPECT_EQ(dlg.m_targetInfo, (VersionInfo{"0.0.1.0.5.2", "0x1A2B", "Unknown"}));
    EXPECT_FALSE(g_kz1Target);
}

TEST_F(ReadDriveTargetInfoTest, WithoutReadmeEverythingIsUnknown)
{
    Read(SimulatedDrive::WithoutReadme());
    EXPECT_EQ(dlg.m_targetInfo, kUnknownInfo);
}

struct Kz1Case {
    const char* name;
    std::optional<std::size_t> firmwareSize; // none: no FIRMWARE.BIN
    std::uint64_t freeBytes;
    bool kz1;
};

class ReadDriveTargetInfoKz1 : public ReadDriveTargetInfoTest, public ::testing::WithParamInterface<Kz1Case> {};

// With FIRMWARE.BIN present its size alone decides, and 24576 bytes mean a KZ1; without it the
// drive's free bytes must be exactly 24576.
TEST_P(ReadDriveTargetInfoKz1, RecognisesAKz1ByExactSizes)
{
    const Kz1Case& c = GetParam();
    SimulatedDrive::Contents contents = SimulatedDrive::WithoutFirmware(c.freeBytes);
    if (c.firmwareSize) {
        ImageSpec installed;
        installed.size = *c.firmwareSize;
        contents.firmware = BuildImage(installed);
    }
    Read(contents);
    EXPECT_EQ(g_kz1Target, c.kz1);
    // Without FIRMWARE.BIN the README is not read, though it is there.
    if (!c.firmwareSize)
        EXPECT_EQ(dlg.m_targetInfo, kUnknownInfo);
    else
        EXPECT_EQ(dlg.m_targetInfo.crc, "0x1A2B");
}

// The first row gives the drive 49152 free bytes, so only the file size can set the flag; the next
// two have 24576 free bytes, which must not count beside a file. The wide count is 4294991872,
// whose lower 32 bits alone are 24576.
INSTANTIATE_TEST_SUITE_P(Table, ReadDriveTargetInfoKz1,
                         ::testing::Values(Kz1Case{"FirmwareOfKz1Size", 24576, std::uint64_t{24576} * 2, true},
                                           Kz1Case{"FirmwareAByteShorter", 24575, 24576, false},
                                           Kz1Case{"FirmwareAByteLonger", 24577, 24576, false},
                                           Kz1Case{"NoFirmwareKz1FreeSpace", std::nullopt, 24576, true},
                                           Kz1Case{"NoFirmwareAByteLess", std::nullopt, 24575, false},
                                           Kz1Case{"NoFirmwareAByteMore", std::nullopt, 24577, false},
                                           // The upper 32 bits count as well.
                                           Kz1Case{"NoFirmwareWideCount", std::nullopt, (1ull << 32) + 24576, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReadDriveTargetInfoTest, Kz1FlagOnceSetStaysSet)
{
    // This drive by itself leaves the flag false, so a true flag afterwards can only be the one
    // set here: reading a drive sets it but does not clear it.
    g_kz1Target = true;
    Read(SimulatedDrive::Bootloader());
    EXPECT_TRUE(g_kz1Target);
}

TEST_F(ReadDriveTargetInfoTest, DriveGoneBeforeTheFreeSpaceTestIsNoKz1)
{
    // With 24576 free bytes this drive would count as a KZ1 while attached. The HostDrive is
    // fetched before Detach, so the dialog works from an entry whose drive has gone.
    SimulatedDrive drive(dir.Path(), 'E', SimulatedDrive::WithoutFirmware(24576));
    drive.Attach();
    const HostDrive found = host.ListDrives().at(0);
    drive.Detach();
    dlg.ReadDriveTargetInfo(found);
    EXPECT_FALSE(g_kz1Target);
    EXPECT_EQ(dlg.m_targetInfo, kUnknownInfo);
}

TEST_F(ReadDriveTargetInfoTest, FirmwareThatIsNoFileTakesTheFreeSpaceTest)
{
    // A folder cannot be opened as FIRMWARE.BIN, and opening a FIFO would
    // wait for a writer for ever; both count as no FIRMWARE.BIN.
    for (const bool fifo : {false, true}) {
        SCOPED_TRACE(fifo ? "fifo" : "folder");
        // The flag stays set once it is true, so without this the fifo pass would succeed on the
        // folder pass's result.
        g_kz1Target = false;
        SimulatedDrive drive(dir.Path(), 'E', SimulatedDrive::WithoutFirmware(24576));
        drive.Attach();
        const HostDrive found = host.ListDrives().at(0);
        const fs::path firmware = fs::path(found.root) / "FIRMWARE.BIN";
        if (fifo)
            ASSERT_EQ(mkfifo(firmware.c_str(), 0600), 0);
        else
            fs::create_directory(firmware);
        dlg.m_targetInfo = {"stale", "stale", "stale"};
        dlg.ReadDriveTargetInfo(found);
        EXPECT_TRUE(g_kz1Target);
        EXPECT_EQ(dlg.m_targetInfo, kUnknownInfo);
        fs::remove(firmware);
        drive.Detach();
    }
}

// A drive's README.HTM is read only as far as it can matter, and never
// further than kReadmeReadLimit: a file of gigabytes after the text (zeros,
// as a sparse file holds them) or without the keys is read in a moment.
TEST(ReadDriveTarget, ReadsTheReadmeOnlyAsFarAsItCanMatter)
{
    const std::string text = "<PRE>\r\nVersion  : 1.0.5.2\r\nCRC      : 0x1A2B\r\n</PRE>\r\n";
    // The text is 54 bytes long, so behind this junk it ends 10 bytes before the limit. With 128
    // more dots it starts 64 bytes past the limit, and its keys must not be found.
    const std::string junk(kReadmeReadLimit - 64, '.');
    struct Case {
        const char* name;
        std::string start;  // the file's first bytes
        // 0 leaves the file as long as its start.
        std::uint64_t size; // the file's size: zeros follow `start`
        const char* version;
    };
    const Case cases[] = {
        {"TextThenAGibibyteOfZeros", text, std::uint64_t{1} << 30, "0.0.1.0.5.2"},
        {"KeysJustBeforeTheLimit", junk + text, 0, "0.0.1.0.5.2"},
        {"KeysPastTheLimit", junk + std::string(128, '.') + text, 0, "Unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // Needed because the README is read only when FIRMWARE.BIN exists.
        std::ofstream(dir.Path() / "FIRMWARE.BIN", std::ios::binary) << "image";
        {
            // The inner scope closes the stream, so the text is in the file before it is resized
            // and read.
            std::ofstream readme(dir.Path() / "README.HTM", std::ios::binary);
            readme << c.start;
        }
        if (c.size)
            fs::resize_file(dir.Path() / "README.HTM", c.size);
        const DriveTarget target = ReadDriveTarget(dir.Path(), [] { return std::optional<std::uint64_t>(); });
        EXPECT_EQ(target.info.version, c.version);
    }
}

// A README.HTM that ends without the CRC's key ends the scan at its end. The
// scan runs in a child with a limit on its processor time: one that never
// ended would fail the test rather than hold it up, and a busy machine
// takes the child's time, not its processor time.
TEST(ReadDriveTarget, AReadmeWithoutTheCrcIsReadToItsEnd)
{
    TempDir dir;
    std::ofstream(dir.Path() / "FIRMWARE.BIN", std::ios::binary) << "image";
    std::ofstream(dir.Path() / "README.HTM", std::ios::binary) << "<PRE>\r\nVersion  : 1.0.5.2\r\n</PRE>\r\n";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit cpu{5, 6};
        setrlimit(RLIMIT_CPU, &cpu);
        const DriveTarget target = ReadDriveTarget(dir.Path(), [] { return std::optional<std::uint64_t>(); });
        _exit(target.info.version == "0.0.1.0.5.2" && target.info.crc == kUnknown ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << (WTERMSIG(status) == SIGXCPU
                                           ? std::string("the scan did not end")
                                           : "the scan ended by signal " + std::to_string(WTERMSIG(status)));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the text was read otherwise";
}

} // namespace
