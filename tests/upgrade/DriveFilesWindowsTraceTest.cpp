#include "upgrade/DriveFiles.h"

#include "FileCallTraceWindows.h"
#include "TestBytes.h"
#include "support/MountedDrive.h"
#include "support/TempDir.h"
#include "support/WineEnvironment.h"

#include <windows.h>

#include <winternl.h>

#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Whatever lets an open change or remove the file.
constexpr unsigned long kAnyWrite = GENERIC_WRITE | GENERIC_ALL | MAXIMUM_ALLOWED | FILE_WRITE_DATA | FILE_APPEND_DATA |
                                    FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC | WRITE_OWNER;

bool ReadsOnly(const FileCall& open)
{
    return (open.access & kAnyWrite) == 0 && open.disposition == FILE_OPEN &&
           (open.options & FILE_DELETE_ON_CLOSE) == 0;
}

bool Is(const FileCall& call, FileCall::Kind kind, const std::string& path)
{
    return call.kind == kind && _stricmp(call.path.c_str(), path.c_str()) == 0;
}

std::vector<FileCall> Only(const std::vector<FileCall>& calls, FileCall::Kind kind, const std::string& path)
{
    std::vector<FileCall> kept;
    for (const FileCall& call : calls)
        if (Is(call, kind, path))
            kept.push_back(call);
    return kept;
}

// The copy and the read-back of the worker, on a removable drive from the
// mount manager, with the image on the PC's disk.
class DriveFilesWindowsTraceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string folder = ScratchFolder() + "/trace-drive";
        fs::create_directories(DosPathOf(folder));
        drive = std::make_unique<MountedDrive>('E', folder, "ZIRBootload");
    }

    std::string Image() const { return (images / "NEW.BIN").string(); }
    std::string OnDrive() const { return drive->Root() + "FIRMWARE.BIN"; }

    TempDir images;
    std::unique_ptr<MountedDrive> drive;
};

// A drive set for better performance keeps what was written in the cache:
// the copy must reach the medium before the device restarts, and the
// comparison must read the medium, or an image that never got there passes.
// The user's image is only ever read.
TEST_F(DriveFilesWindowsTraceTest, CopyFlushesTheDrivesFileAndTheReadBackBypassesTheCache)
{
    // An empty image has no write; a large one has several.
    for (const std::size_t size : {0u, 200003u}) {
        SCOPED_TRACE(size);
        WriteBytes(Image(), PatternBytes(size));
        fs::remove(OnDrive());
        const FileCallTrace trace({drive->Root(), images.Path().string()});

        ASSERT_TRUE(CopyFileToDrive(Image(), drive->Root(), "FIRMWARE.BIN").ok());
        ASSERT_EQ(CompareDriveFile(Image(), drive->Root(), "FIRMWARE.BIN"), DriveFileMatch::Same);

        const std::vector<FileCall> calls = trace.Calls();
        std::size_t lastWrite = 0, flush = 0, readBack = 0;
        for (std::size_t i = 0; i < calls.size(); ++i) {
            if (Is(calls[i], FileCall::Kind::Write, OnDrive()))
                lastWrite = i + 1;
            if (Is(calls[i], FileCall::Kind::Flush, OnDrive()))
                flush = i + 1;
            if (Is(calls[i], FileCall::Kind::Open, OnDrive()) && flush)
                readBack = i + 1;
        }
        EXPECT_EQ(lastWrite == 0, size == 0) << Describe(calls);
        ASSERT_GT(flush, lastWrite) << "no flush of the drive's file after its last write; " << Describe(calls);
        ASSERT_NE(readBack, 0u) << "no read-back after the flush; " << Describe(calls);
        const FileCall& open = calls[readBack - 1];
        EXPECT_NE(open.options & FILE_NO_INTERMEDIATE_BUFFERING, 0u)
            << "the read-back may read the cache; " << Describe(calls);
        EXPECT_TRUE(ReadsOnly(open)) << Describe(calls);

        const std::vector<FileCall> imageOpens = Only(calls, FileCall::Kind::Open, Image());
        EXPECT_FALSE(imageOpens.empty()) << "the image's opens were not seen; " << Describe(calls);
        for (const FileCall& imageOpen : imageOpens)
            EXPECT_TRUE(ReadsOnly(imageOpen)) << Describe(calls);
    }
}

} // namespace
