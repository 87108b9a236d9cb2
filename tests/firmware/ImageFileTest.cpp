/*
 * Checks how an image file is judged before it may be used: LoadImageInfo for size and signature,
 * ReadImageFamily for the family marker, and the two functions that turn a refusal into text. Most
 * images are written by WriteImage from an ImageSpec into a temporary folder, so a case changes
 * only the property it is about. The text functions need no file and are checked on plain values.
 */
#include "firmware/ImageFile.h"
#include "host/TextConversion.h"
#include "sim/ImageBuilder.h"
#include "support/ScriptNames.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

// Put into the output before a load, so that a refused file can be seen to leave it untouched.
const VersionInfo kOld{"old version", "old crc", "old timestamp"};

struct SizeCase {
    const char* name;
    std::size_t size;
    bool validMagic;
    ImageCheck expected;
};

class LoadImageInfoBySize : public ::testing::TestWithParam<SizeCase> {};

// The size is judged before the signature: a file that is both too long and unsigned is reported
// as TooBig. Only an accepted file may change the caller's info.
TEST_P(LoadImageInfoBySize, AcceptsOnlyWhatFitsAndIsSigned)
{
    const SizeCase& c = GetParam();
    TempDir dir;
    ImageSpec recipe;
    recipe.size = c.size;
    recipe.validMagic = c.validMagic;
    ASSERT_TRUE(WriteImage(dir / "image.bin", recipe));

    VersionInfo info = kOld;
    EXPECT_EQ(LoadImageInfo(dir / "image.bin", info), c.expected);
    if (c.expected == ImageCheck::Accepted)
        EXPECT_EQ(info, (VersionInfo{"1.0.5.2", "0x1A2B", "Jan 15 2024 10:20:30"}));
    else
        EXPECT_EQ(info, kOld);
}

// The limit of 524288 bytes is itself allowed. At the lower end a whole 64-byte block is required:
// 63 bytes are a BadSignature even when the image was built with a valid magic, and so is an empty
// file.
INSTANTIATE_TEST_SUITE_P(Table, LoadImageInfoBySize,
                         ::testing::Values(SizeCase{"BlockOnly", 64, true, ImageCheck::Accepted},
                                           SizeCase{"AtTheLimit", 524288, true, ImageCheck::Accepted},
                                           SizeCase{"OneByteOver", 524289, true, ImageCheck::TooBig},
                                           SizeCase{"OverAndUnsigned", 524289, false, ImageCheck::TooBig},
                                           SizeCase{"WrongMagic", 4096, false, ImageCheck::BadSignature},
                                           SizeCase{"OneByteShortOfABlock", 63, true, ImageCheck::BadSignature},
                                           SizeCase{"MagicOnly", 4, true, ImageCheck::BadSignature},
                                           SizeCase{"Empty", 0, true, ImageCheck::BadSignature}),
                         [](const auto& info) { return std::string(info.param.name); });

// The two results must stay apart: a folder exists but cannot be read as an image, while an absent
// path is NotFound, which has no refusal text.
TEST(LoadImageInfo, MissingAndUnopenableFilesAreTold)
{
    TempDir dir;
    std::filesystem::create_directory(dir / "folder.BIN");
    VersionInfo info = kOld;
    EXPECT_EQ(LoadImageInfo(dir / "absent.BIN", info), ImageCheck::NotFound);
    EXPECT_EQ(LoadImageInfo(dir / "folder.BIN", info), ImageCheck::Unreadable);
    EXPECT_EQ(info, kOld);
}

// The program holds paths as UTF-8 text; an image in a folder of any script
// is read through the path made of that text.
TEST(LoadImageInfo, ReadsAnImageWhoseFolderAndNameHoldAnyScript)
{
    TempDir dir;
    // Folder and file name are joined as UTF-8 text and turned back into a path at each use, so a
    // loss in either direction would make the file impossible to find.
    const std::string folder = Utf8FromPath(dir.Path()) + "/" + kScriptFolder;
    const std::string image = folder + "/" + kScriptFile;
    std::filesystem::create_directory(PathFromUtf8(folder));
    ImageSpec recipe;
    recipe.size = 4096;
    ASSERT_TRUE(WriteImage(PathFromUtf8(image), recipe));

    VersionInfo info = kOld;
    EXPECT_EQ(LoadImageInfo(PathFromUtf8(image), info), ImageCheck::Accepted);
    EXPECT_EQ(info.version, "1.0.5.2");
    EXPECT_EQ(ReadImageFamily(PathFromUtf8(image)), recipe.family);
}

// No text means no error box. NotFound belongs here because a typed name without a file may still
// be selected.
TEST(ImageRefusalText, NamesEveryRefusal)
{
    EXPECT_EQ(ImageRefusalText(ImageCheck::Accepted), std::nullopt);
    EXPECT_EQ(ImageRefusalText(ImageCheck::NotFound), std::nullopt);
    EXPECT_EQ(ImageRefusalText(ImageCheck::TooBig), "File too big");
    EXPECT_EQ(ImageRefusalText(ImageCheck::BadSignature), "Invalid file signature. Please select another file.");
    EXPECT_EQ(ImageRefusalText(ImageCheck::Unreadable), "Cannot read the selected file. Please select another file.");
}

// The marker 0xDD04 is stored as the bytes 04 DD at offset 36. A file of 63 bytes would still hold
// them, yet it gives no family, because the whole block must be there.
TEST(ReadImageFamily, ReadsTheLittleEndianMarkerOfWholeBlocksOnly)
{
    TempDir dir;
    ImageSpec recipe;
    recipe.family = 0xDD04;
    ASSERT_TRUE(WriteImage(dir / "kz1.bin", recipe));
    recipe.size = 63;
    ASSERT_TRUE(WriteImage(dir / "short.bin", recipe));
    std::filesystem::create_directory(dir / "folder");

    EXPECT_EQ(ReadImageFamily(dir / "kz1.bin"), 0xDD04);
    EXPECT_EQ(ReadImageFamily(dir / "short.bin"), std::nullopt);
    EXPECT_EQ(ReadImageFamily(dir / "folder"), std::nullopt);
    EXPECT_EQ(ReadImageFamily(dir / "absent.bin"), std::nullopt);
}

const std::vector<std::string> kNotKz1 = {"Error: Selected file does not appear to be a valid KZ1 firmware file.",
                                          "          Please read help information."};
const std::vector<std::string> kNotKzJt = {"Error: Selected file does not appear to be a valid KZ/JT firmware file.",
                                           "          Please read help information."};

// A family of nullopt stands for a file whose marker could not be read; empty lines mean that the
// image is let through.
struct FamilyCase {
    const char* name;
    bool kz1Target;
    std::optional<std::uint16_t> family;
    std::vector<std::string> lines;
};

class FamilyRefusalTable : public ::testing::TestWithParam<FamilyCase> {};

// A KZ1 target takes the family 0xDD04 and nothing else; another target takes any family but that
// one. An unreadable marker is refused on both, with the text that belongs to the target, not to
// the file.
TEST_P(FamilyRefusalTable, RefusesTheWrongKind)
{
    const FamilyCase& c = GetParam();
    EXPECT_EQ(FamilyRefusal(c.kz1Target, c.family), c.lines);
}

// The rows with 0x04DD guard the byte order: read the wrong way round, a KZ1 image would be
// refused on a KZ1 and accepted elsewhere.
INSTANTIATE_TEST_SUITE_P(Table, FamilyRefusalTable,
                         ::testing::Values(FamilyCase{"Kz1ImageOnKz1", true, 0xDD04, {}},
                                           FamilyCase{"ByteSwappedMarkerOnKz1", true, 0x04DD, kNotKz1},
                                           FamilyCase{"OtherImageOnKz1", true, 0x0001, kNotKz1},
                                           FamilyCase{"Kz1ImageOnOther", false, 0xDD04, kNotKzJt},
                                           FamilyCase{"ByteSwappedMarkerOnOther", false, 0x04DD, {}},
                                           FamilyCase{"OtherImageOnOther", false, 0x0000, {}},
                                           FamilyCase{"UnreadableOnKz1", true, std::nullopt, kNotKz1},
                                           FamilyCase{"UnreadableOnOther", false, std::nullopt, kNotKzJt}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
