#include "upgrade/DriveFiles.h"

#include "TestBytes.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace fs = std::filesystem;

namespace {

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
        fs::remove(Drive("FIRMWARE.BIN"));

        const FileStatus status = CopyFileToDrive(source.string(), Root(), "FIRMWARE.BIN");

        EXPECT_TRUE(status.ok()) << FileErrorText(status.error);
        EXPECT_EQ(ReadBytes(Drive("FIRMWARE.BIN")), bytes);
        EXPECT_EQ(ReadBytes(source), bytes);
    }
}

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
    EXPECT_FALSE(fs::exists(fs::symlink_status(Drive("FIRMWARE.BIN"))));
}

TEST_F(DriveFilesTest, DeletesOneFileAndReportsAMissingOne)
{
    WriteBytes(Drive("STARTAPP.DEL"), {});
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
    fs::create_symlink(Drive("NOWHERE"), Drive("LINK"));

    EXPECT_TRUE(DriveFileExists(Drive("FILE").string()));
    EXPECT_TRUE(DriveFileExists(Drive("DIR").string()));
    EXPECT_TRUE(DriveFileExists(Drive("LINK").string()));
    EXPECT_FALSE(DriveFileExists(Drive("NOWHERE").string()));
}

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
