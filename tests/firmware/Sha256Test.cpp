#include "firmware/Sha256.h"
#include "host/TextConversion.h"
#include "support/ScriptNames.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Bytes that differ from one part to the next (251 is prime), so that a part
// read twice or left out changes the digest even where the length does not.
std::string Counting(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i % 251);
    return bytes;
}

void WriteFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << Utf8FromPath(path);
}

struct DigestCase {
    const char* name;
    std::string contents;
    const char* digest;
};

class Sha256OfFileDigest : public ::testing::TestWithParam<DigestCase> {};

TEST_P(Sha256OfFileDigest, IsTheFilesDigestInLowercaseHex)
{
    const DigestCase& c = GetParam();
    const TempDir dir;
    WriteFile(dir / "image.bin", c.contents);

    std::string error = "untouched";
    EXPECT_EQ(Sha256OfFile(dir / "image.bin", &error), c.digest);
    EXPECT_EQ(error, "untouched");
}

// The first four are FIPS 180-2's examples; the rest end at, just past and
// well past the end of a read part.
static_assert(kSha256ReadPart == 65536, "the part-boundary rows' sizes and digests assume 64 KiB parts");
INSTANTIATE_TEST_SUITE_P(
    Table, Sha256OfFileDigest,
    ::testing::Values(DigestCase{"Empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
                      DigestCase{"Abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
                      DigestCase{"TwoBlockMessage", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
                                 "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
                      DigestCase{"MillionA", std::string(1000000, 'a'),
                                 "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
                      DigestCase{"OnePartExactly", std::string(65536, 'a'),
                                 "bf718b6f653bebc184e1479f1935b8da974d701b893afcf49e701f3e2f9f9c5a"},
                      DigestCase{"OneByteIntoTheSecondPart", std::string(65537, 'a'),
                                 "008ffc88d3c96a9f307524eb361e47c5222a887fc45fa0c1fb8d429c5c23b430"},
                      DigestCase{"ThreePartsAndAByteOfCountingBytes", Counting(3 * 65536 + 1),
                                 "bcdd5f57f522b30abb7671cf75eb113a108b7652de81d9ca2874f2e3a5a3cfc1"}),
    [](const auto& info) { return std::string(info.param.name); });

// The program holds paths as UTF-8 text; an image in a folder of any script
// is read through the path made of that text.
TEST(Sha256OfFile, ReadsAFileWhoseFolderAndNameHoldAnyScript)
{
    const TempDir dir;
    const std::string folder = Utf8FromPath(dir.Path()) + "/" + kScriptFolder;
    const std::string image = folder + "/" + kScriptFile;
    fs::create_directory(PathFromUtf8(folder));
    WriteFile(PathFromUtf8(image), "abc");

    EXPECT_EQ(Sha256OfFile(PathFromUtf8(image)), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256OfFile, RefusesWhatIsMissingOrAFolderWithTheReason)
{
    const TempDir dir;
    fs::create_directory(dir / "folder.BIN");
    for (const fs::path& path : {dir / "absent.BIN", dir / "absent" / "image.BIN", dir / "folder.BIN"}) {
        std::string error;
        EXPECT_EQ(Sha256OfFile(path, &error), std::nullopt) << Utf8FromPath(path);
        EXPECT_NE(error, "") << Utf8FromPath(path);
        EXPECT_EQ(Sha256OfFile(path), std::nullopt) << "without a place for the reason: " << Utf8FromPath(path);
    }
}

} // namespace
