/*
 * Runs the drive file functions against a drive mounted as E for each test, with the image in a
 * temporary folder elsewhere. Setup makes the folder behind the drive and then mounts it; the
 * tests reach the drive through its root path and read the results back from there. Failures are
 * expected as Windows error codes. Besides copying, deleting and comparing, the tests cover the
 * text made for an error code and paths in several scripts.
 */
#include "upgrade/DriveFiles.h"

#include "TestBytes.h"
#include "host/TextConversion.h"
#include "support/MountedDrive.h"
#include "support/ScriptNames.h"
#include "support/TempDir.h"
#include "support/WineEnvironment.h"

#include <windows.h>

#include <filesystem>
#include <functional>
#include <ostream>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// The image on the PC's disk, the drive a removable one from the mount
// manager, as the worker meets them.
class DriveFilesWindowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Includes the row's name for a table test, so every row gets a folder of its own. Such a
        // name holds a slash, which would split the path; its hash is digits only.
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        folder = ScratchFolder() + "/drive-" + std::to_string(std::hash<std::string>{}(name));
        // The folder is made before the drive that is mounted over it.
        fs::create_directories(DosPathOf(folder));
        drive = std::make_unique<MountedDrive>('E', folder, "ZIRBootload");
    }

    std::string Root() const { return drive->Root(); }
    fs::path Drive(const char* name) const { return fs::path(Root()) / name; }

    TempDir images;
    // Built from `images`, so it must stay declared after it: members are initialized in the order
    // of their declaration.
    fs::path source = images / "NEW.BIN";
    std::string folder;
    // A pointer because the folder is known only in SetUp. Declared last, it is destroyed first,
    // while the folder's name and the images still exist.
    std::unique_ptr<MountedDrive> drive;
};

TEST_F(DriveFilesWindowsTest, CopiesEveryByteWhateverTheSize)
{
    for (const std::size_t size : {0u, 1u, 65537u, 524288u}) {
        SCOPED_TRACE(size);
        const auto bytes = PatternBytes(size, static_cast<unsigned>(size));
        WriteBytes(source, bytes);
        // Clears the copy of the round before, which would make the next copy fail with
        // ERROR_FILE_EXISTS.
        fs::remove(Drive("FIRMWARE.BIN"));

        const FileStatus status = CopyFileToDrive(source.string(), Root(), "FIRMWARE.BIN");

        EXPECT_TRUE(status.ok()) << FileErrorText(status.error);
        EXPECT_EQ(ReadBytes(Drive("FIRMWARE.BIN")), bytes);
        EXPECT_EQ(ReadBytes(source), bytes);
        EXPECT_EQ(CompareDriveFile(source.string(), Root(), "FIRMWARE.BIN"), DriveFileMatch::Same);
    }
}

TEST_F(DriveFilesWindowsTest, NeverReplacesAnExistingFileAndLeavesNothingOfAFailedCopy)
{
    WriteBytes(source, PatternBytes(1000));
    const auto old = PatternBytes(300, 99);
    WriteBytes(Drive("FIRMWARE.BIN"), old);

    EXPECT_EQ(CopyFileToDrive(source.string(), Root(), "FIRMWARE.BIN").error, ERROR_FILE_EXISTS);
    EXPECT_EQ(ReadBytes(Drive("FIRMWARE.BIN")), old);

    // Uses a name that is free on the drive, as FIRMWARE.BIN is taken by now: the error then comes
    // from the missing source, and a leftover would show as a new file.
    EXPECT_EQ(CopyFileToDrive((images / "GONE.BIN").string(), Root(), "NEW.BIN").error, ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(fs::exists(Drive("NEW.BIN")));
}

TEST_F(DriveFilesWindowsTest, DeletesOneFileAndReportsAMissingOne)
{
    WriteBytes(Drive("STARTAPP.DEL"), {});
    WriteBytes(Drive("README.HTM"), PatternBytes(10));

    EXPECT_TRUE(DeleteDriveFile(Root(), "STARTAPP.DEL").ok());
    EXPECT_FALSE(DriveFileExists(Drive("STARTAPP.DEL").string()));
    EXPECT_TRUE(DriveFileExists(Drive("README.HTM").string()));
    EXPECT_EQ(DeleteDriveFile(Root(), "STARTAPP.DEL").error, ERROR_FILE_NOT_FOUND);
}

struct CompareRow {
    // Ends the test's name, so it must be unique here and made of letters, digits and underscores.
    const char* name;
    std::size_t size;
    std::function<void(std::vector<char>&)> change; // none: the same bytes
    DriveFileMatch expected;
};

// Lets GoogleTest print the row's name in place of its raw bytes; it is found through the
// namespace it shares with CompareRow.
void PrintTo(const CompareRow& row, std::ostream* out)
{
    *out << row.name;
}

class CompareOnDrive : public DriveFilesWindowsTest, public ::testing::WithParamInterface<CompareRow> {};

TEST_P(CompareOnDrive, SameOnlyForEqualBytesToTheEnd)
{
    const CompareRow& row = GetParam();
    const auto bytes = PatternBytes(row.size, static_cast<unsigned>(row.size));
    WriteBytes(source, bytes);
    auto onDrive = bytes;
    if (row.change)
        row.change(onDrive);
    WriteBytes(Drive("FIRMWARE.BIN"), onDrive);

    // Lengths have to count, not just sectors: with sectors of 512 bytes, 200003 and 200002 bytes
    // both end in the 391st, after 323 and 322 bytes of it.
    EXPECT_EQ(CompareDriveFile(source.string(), Root(), "FIRMWARE.BIN"), row.expected);
    EXPECT_EQ(ReadBytes(Drive("FIRMWARE.BIN")), onDrive);
}

// Unbuffered reads go by whole sectors: ends and differences around the
// 64 KiB chunk must show.
INSTANTIATE_TEST_SUITE_P(
    Table, CompareOnDrive,
    ::testing::Values(CompareRow{"Empty", 0, nullptr, DriveFileMatch::Same},
                      CompareRow{"OneChunk", 65536, nullptr, DriveFileMatch::Same},
                      CompareRow{"OddSize", 200003, nullptr, DriveFileMatch::Same},
                      CompareRow{"LastByteOfAChunkDiffers", 131072,
                                 [](std::vector<char>& b) { b[65535] = static_cast<char>(~b[65535]); },
                                 DriveFileMatch::Different},
                      CompareRow{"DriveShortByOneByte", 200003, [](std::vector<char>& b) { b.pop_back(); },
                                 DriveFileMatch::Different},
                      CompareRow{"DriveGoesOnAfterAChunkEdge", 65536, [](std::vector<char>& b) { b.push_back('\0'); },
                                 DriveFileMatch::Different}),
    [](const auto& info) { return std::string(info.param.name); });

// The drive's file is missing first and the source second, and the two must give different
// answers: Different asks for a new copy, while NoSource means there is nothing to compare with.
TEST_F(DriveFilesWindowsTest, MissingFilesAreTold)
{
    WriteBytes(source, PatternBytes(1000));
    EXPECT_EQ(CompareDriveFile(source.string(), Root(), "FIRMWARE.BIN"), DriveFileMatch::Different);
    WriteBytes(Drive("FIRMWARE.BIN"), PatternBytes(1000));
    EXPECT_EQ(CompareDriveFile((images / "GONE.BIN").string(), Root(), "FIRMWARE.BIN"), DriveFileMatch::NoSource);
}

TEST(FileErrorTextWindows, IsTheSystemsTextWithoutTheFinalStopAndLineEnd)
{
    const std::string text = FileErrorText(ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(text.empty());
    EXPECT_NE(text.back(), '.');
    EXPECT_NE(text.back(), '\n');
    // A code the system has no text for falls back to its number in decimal: 0x2FFFFFFF is
    // 805306367.
    EXPECT_EQ(FileErrorText(0x2FFFFFFF), "Error 805306367");
}

// Paths are UTF-8 text: an image in a folder of any script is copied,
// compared and found, and a file of such a name on the drive is found and
// deleted.
TEST_F(DriveFilesWindowsTest, PathsOfAnyScriptAreFollowedExactly)
{
    // This local folder hides the fixture's member of the same name, which lies behind the drive.
    // The conversion is explicit because a plain char string given to fs::path need not be read as
    // UTF-8 on Windows.
    const fs::path folder = images.Path() / PathFromUtf8(kScriptFolder);
    fs::create_directories(folder);
    const fs::path image = folder / PathFromUtf8(kScriptFile);
    // More than one chunk of 65536 bytes, so the paths are used for a copy and a comparison of
    // several reads.
    const auto bytes = PatternBytes(70000, 7);
    WriteBytes(image, bytes);

    const FileStatus copied = CopyFileToDrive(Utf8FromPath(image), Root(), "FIRMWARE.BIN");
    ASSERT_TRUE(copied.ok()) << FileErrorText(copied.error);
    EXPECT_EQ(ReadBytes(Drive("FIRMWARE.BIN")), bytes);
    EXPECT_EQ(CompareDriveFile(Utf8FromPath(image), Root(), "FIRMWARE.BIN"), DriveFileMatch::Same);

    // The first copy had such a name only at its source; this one has it on the drive too, so a
    // failure from here on points to the drive's side.
    ASSERT_TRUE(CopyFileToDrive(Utf8FromPath(image), Root(), kScriptFile).ok());
    const fs::path onDrive = fs::path(Root()) / PathFromUtf8(kScriptFile);
    EXPECT_EQ(ReadBytes(onDrive), bytes);
    EXPECT_TRUE(DriveFileExists(Utf8FromPath(onDrive)));
    EXPECT_EQ(CompareDriveFile(Utf8FromPath(image), Root(), kScriptFile), DriveFileMatch::Same);
    EXPECT_TRUE(DeleteDriveFile(Root(), kScriptFile).ok());
    EXPECT_FALSE(fs::exists(onDrive));
}

} // namespace
