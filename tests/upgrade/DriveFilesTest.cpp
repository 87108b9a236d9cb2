/*
 * Checks copying, deleting, finding and comparing files on a drive, with a temporary folder in the
 * drive's place and a second one for the images. The cases write files with known bytes, make the
 * call and then look at what is on disk, so that a wrong result and an unwanted change both show.
 * Failures are expected as errno values. The comparison runs over a table of changes, each applied
 * to a copy of the image's bytes before that copy is written to the drive.
 */
#include "upgrade/DriveFiles.h"

#include "TestBytes.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <ostream>

namespace fs = std::filesystem;

namespace {

// The two folders are separate so that a source and its copy never share a directory, and a
// leftover on the drive cannot be mistaken for the image.
class DriveFilesTest : public ::testing::Test {
protected:
    std::string Root() const { return folder.Path().string(); }
    fs::path Drive(const char* name) const { return folder.Path() / name; }

    TempDir folder;
    TempDir images;
};

TEST_F(DriveFilesTest, CopiesEveryByteWhateverTheSize)
{
    // Around the copy buffer's size and up to the largest image.
    for (const std::size_t size : {0u, 1u, 65535u, 65536u, 65537u, 200003u, 524288u}) {
        SCOPED_TRACE(size);
        const fs::path source = images.Path() / "NEW.BIN";
        const auto bytes = PatternBytes(size, static_cast<unsigned>(size));
        WriteBytes(source, bytes);
        // The copy refuses a name that is taken, so the file of the round before has to go first.
        // In the first round there is none, and fs::remove then just returns false.
        fs::remove(Drive("FIRMWARE.BIN"));

        const FileStatus status = CopyFileToDrive(source.string(), Root(), "FIRMWARE.BIN");

        EXPECT_TRUE(status.ok()) << FileErrorText(status.error);
        EXPECT_EQ(ReadBytes(Drive("FIRMWARE.BIN")), bytes);
        EXPECT_EQ(ReadBytes(source), bytes);
    }
}

// A file and a folder under the wanted name both have to give EEXIST. The old file has another
// length and pattern than the source, so even a partial overwrite would show.
TEST_F(DriveFilesTest, NeverReplacesAnExistingEntry)
{
    const fs::path source = images.Path() / "NEW.BIN";
    WriteBytes(source, PatternBytes(1000));
    const auto old = PatternBytes(300, 99);
    WriteBytes(Drive("FIRMWARE.BIN"), old);
    fs::create_directory(Drive("DIR.BIN"));

    EXPECT_EQ(CopyFileToDrive(source.string(), Root(), "FIRMWARE.BIN").error, EEXIST);
    EXPECT_EQ(ReadBytes(Drive("FIRMWARE.BIN")), old);
    EXPECT_EQ(CopyFileToDrive(source.string(), Root(), "DIR.BIN").error, EEXIST);
    EXPECT_TRUE(fs::is_directory(Drive("DIR.BIN")));
}

TEST_F(DriveFilesTest, MissingSourceLeavesNoDestination)
{
    const FileStatus status = CopyFileToDrive((images.Path() / "GONE.BIN").string(), Root(), "FIRMWARE.BIN");

    EXPECT_EQ(status.error, ENOENT);
    EXPECT_FALSE(fs::exists(Drive("FIRMWARE.BIN")));
}

TEST_F(DriveFilesTest, FailureWhileCopyingRemovesThePartialDestination)
{
    // A folder opens for reading but fails at the first read, after the
    // destination was created.
    const FileStatus status = CopyFileToDrive(images.Path().string(), Root(), "FIRMWARE.BIN");

    EXPECT_EQ(status.error, EISDIR);
    // Looks at the entry itself: fs::exists on the plain path follows links and would miss a
    // dangling one left behind.
    EXPECT_FALSE(fs::exists(fs::symlink_status(Drive("FIRMWARE.BIN"))));
}

TEST_F(DriveFilesTest, DeletesOneFileAndReportsAMissingOne)
{
    WriteBytes(Drive("STARTAPP.DEL"), {});
    // A second file shows that the deletion takes the named entry alone.
    WriteBytes(Drive("README.HTM"), PatternBytes(10));

    EXPECT_TRUE(DeleteDriveFile(Root(), "STARTAPP.DEL").ok());
    EXPECT_FALSE(fs::exists(Drive("STARTAPP.DEL")));
    EXPECT_TRUE(fs::exists(Drive("README.HTM")));
    EXPECT_EQ(DeleteDriveFile(Root(), "STARTAPP.DEL").error, ENOENT);
}

TEST_F(DriveFilesTest, ExistsForEveryKindOfEntry)
{
    WriteBytes(Drive("FILE"), {});
    fs::create_directory(Drive("DIR"));
    // NOWHERE is never created, so the link dangles. It still counts as an entry, while the name
    // it points to does not.
    fs::create_symlink(Drive("NOWHERE"), Drive("LINK"));

    EXPECT_TRUE(DriveFileExists(Drive("FILE").string()));
    EXPECT_TRUE(DriveFileExists(Drive("DIR").string()));
    EXPECT_TRUE(DriveFileExists(Drive("LINK").string()));
    EXPECT_FALSE(DriveFileExists(Drive("NOWHERE").string()));
}

// The drive's FIRMWARE.BIN as a change of the image's bytes.
struct CompareRow {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores, as GoogleTest requires.
    const char* name;
    std::size_t size;
    std::function<void(std::vector<char>&)> change; // none: the same bytes
    DriveFileMatch expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CompareRow. Without it a failure would show the row as raw bytes.
void PrintTo(const CompareRow& row, std::ostream* out)
{
    *out << row.name;
}

// Inverting all bits gives another value whatever the byte was, such as 0x00 to 0xFF. The offset
// is not checked and must be below the row's size.
std::function<void(std::vector<char>&)> FlipByteAt(std::size_t offset)
{
    return [offset](std::vector<char>& bytes) { bytes[offset] = static_cast<char>(~bytes[offset]); };
}

// The row's size must be at least 1, as pop_back on an empty vector is undefined.
void DropLastByte(std::vector<char>& bytes)
{
    bytes.pop_back();
}

// The extra byte is zero, so a comparison that took the missing end of the shorter file for zeros
// would wrongly find the two the same.
void AddOneByte(std::vector<char>& bytes)
{
    bytes.push_back('\0');
}

class CompareDriveFileTest : public DriveFilesTest, public ::testing::WithParamInterface<CompareRow> {};

// Takes "DriveEndsAtAChunkEdge" as follows: the image has 65537 bytes and the drive's file 65536,
// so the first chunks are equal and the difference shows only when the second read finds one byte
// on one side and none on the other.
TEST_P(CompareDriveFileTest, SameOnlyForEqualBytesToTheEnd)
{
    const CompareRow& row = GetParam();
    const fs::path source = images.Path() / "NEW.BIN";
    const auto bytes = PatternBytes(row.size, static_cast<unsigned>(row.size));
    WriteBytes(source, bytes);
    auto onDrive = bytes;
    // A row made with nullptr holds an empty function, which would throw if called.
    if (row.change)
        row.change(onDrive);
    WriteBytes(Drive("FIRMWARE.BIN"), onDrive);
    // Set after the source is written, since writing sets the time anew. Two days back is far
    // enough that a write during the comparison could not leave the same time by chance.
    const auto past = fs::file_time_type::clock::now() - std::chrono::hours(48);
    fs::last_write_time(source, past);

    EXPECT_EQ(CompareDriveFile(source.string(), Root(), "FIRMWARE.BIN"), row.expected);

    // Comparing only reads, on either side.
    EXPECT_EQ(ReadBytes(source), bytes);
    EXPECT_EQ(fs::last_write_time(source), past);
    EXPECT_EQ(ReadBytes(Drive("FIRMWARE.BIN")), onDrive);
}

// The read chunk is 64 KiB: differences and ends just before, at and after
// its edges must show, up to the largest image.
INSTANTIATE_TEST_SUITE_P(
    EveryDifference, CompareDriveFileTest,
    ::testing::Values(CompareRow{"Empty", 0, nullptr, DriveFileMatch::Same},
                      CompareRow{"OneByte", 1, nullptr, DriveFileMatch::Same},
                      CompareRow{"OneByteShortOfAChunk", 65535, nullptr, DriveFileMatch::Same},
                      CompareRow{"OneChunk", 65536, nullptr, DriveFileMatch::Same},
                      CompareRow{"OneByteIntoTheSecondChunk", 65537, nullptr, DriveFileMatch::Same},
                      CompareRow{"OddSize", 200003, nullptr, DriveFileMatch::Same},
                      CompareRow{"LargestImage", 524288, nullptr, DriveFileMatch::Same},
                      CompareRow{"FirstByteDiffers", 200003, FlipByteAt(0), DriveFileMatch::Different},
                      CompareRow{"MiddleByteDiffers", 200003, FlipByteAt(100001), DriveFileMatch::Different},
                      CompareRow{"LastByteDiffers", 200003, FlipByteAt(200002), DriveFileMatch::Different},
                      CompareRow{"LastByteOfAChunkDiffers", 131072, FlipByteAt(65535), DriveFileMatch::Different},
                      CompareRow{"LastByteOfTheLargestDiffers", 524288, FlipByteAt(524287), DriveFileMatch::Different},
                      CompareRow{"DriveShortByOneByte", 200003, DropLastByte, DriveFileMatch::Different},
                      CompareRow{"DriveLongByOneByte", 200003, AddOneByte, DriveFileMatch::Different},
                      CompareRow{"DriveEndsAtAChunkEdge", 65537, DropLastByte, DriveFileMatch::Different},
                      CompareRow{"DriveGoesOnAfterAChunkEdge", 65536, AddOneByte, DriveFileMatch::Different},
                      CompareRow{"DriveHasOneByteOfAnEmptyImage", 0, AddOneByte, DriveFileMatch::Different},
                      CompareRow{"DriveEmptyForOneByte", 1, DropLastByte, DriveFileMatch::Different}),
    [](const auto& info) { return std::string(info.param.name); });

// Goes through three states of one name on the drive: absent, a folder and a link. The source
// stays readable throughout, so the answer has to be Different and not NoSource.
TEST_F(DriveFilesTest, DriveEntryThatIsNoReadableFileIsDifferent)
{
    const fs::path source = images.Path() / "NEW.BIN";
    const auto bytes = PatternBytes(1000);
    WriteBytes(source, bytes);

    EXPECT_EQ(CompareDriveFile(source.string(), Root(), "FIRMWARE.BIN"), DriveFileMatch::Different);

    fs::create_directory(Drive("FIRMWARE.BIN"));
    EXPECT_EQ(CompareDriveFile(source.string(), Root(), "FIRMWARE.BIN"), DriveFileMatch::Different);
    EXPECT_TRUE(fs::is_directory(Drive("FIRMWARE.BIN")));
    // The folder has to go before the link is made, because create_symlink fails on a name that
    // exists.
    fs::remove(Drive("FIRMWARE.BIN"));

    // Even one that leads to the image itself: the device reads no links.
    fs::create_symlink(source, Drive("FIRMWARE.BIN"));
    EXPECT_EQ(CompareDriveFile(source.string(), Root(), "FIRMWARE.BIN"), DriveFileMatch::Different);

    EXPECT_EQ(ReadBytes(source), bytes);
}

// The source decides first: with both files missing the answer is still NoSource, not Different.
TEST_F(DriveFilesTest, UnreadableSourceIsNoSourceWhateverTheDriveHolds)
{
    const auto bytes = PatternBytes(1000);
    WriteBytes(Drive("FIRMWARE.BIN"), bytes);

    EXPECT_EQ(CompareDriveFile((images.Path() / "GONE.BIN").string(), Root(), "FIRMWARE.BIN"),
              DriveFileMatch::NoSource);
    EXPECT_EQ(CompareDriveFile((images.Path() / "GONE.BIN").string(), Root(), "NONE.BIN"), DriveFileMatch::NoSource);
    // A folder opens but cannot be read.
    EXPECT_EQ(CompareDriveFile(images.Path().string(), Root(), "FIRMWARE.BIN"), DriveFileMatch::NoSource);

    EXPECT_EQ(ReadBytes(Drive("FIRMWARE.BIN")), bytes);
}

TEST_F(DriveFilesTest, ComparesACopyJustMadeAsTheSame)
{
    const fs::path source = images.Path() / "NEW.BIN";
    // 200003 bytes are three chunks of 65536 and a rest of 3395, so the copy and the comparison
    // both pass through full reads and a short last one.
    WriteBytes(source, PatternBytes(200003));

    // Stops the test on failure, as comparing without a finished copy would only add a second,
    // misleading error.
    ASSERT_TRUE(CopyFileToDrive(source.string(), Root(), "FIRMWARE.BIN").ok());

    EXPECT_EQ(CompareDriveFile(source.string(), Root(), "FIRMWARE.BIN"), DriveFileMatch::Same);
}

// A root that ends in a backslash or a slash keeps it and gets no second one; a root without
// either gets a slash.
TEST(DriveFilePathTest, JoinsWithOneSeparator)
{
    struct Case {
        const char* root;
        const char* path;
    };
    for (const Case& c : {Case{"E:\\", "E:\\FIRMWARE.BIN"}, Case{"/media/zir", "/media/zir/FIRMWARE.BIN"},
                          Case{"/media/zir/", "/media/zir/FIRMWARE.BIN"}})
        EXPECT_EQ(DriveFilePath(c.root, "FIRMWARE.BIN"), c.path);
}

TEST(FileErrorTextTest, NamesTheError)
{
    // NOLINTNEXTLINE(concurrency-mt-unsafe): no other thread runs here; strerror is the independent reference
    EXPECT_EQ(FileErrorText(ENOENT), std::strerror(ENOENT));
}

} // namespace
