// An image file the user picks: the size limit, the magic, the rendering of
// its block and the family check, on arbitrary bytes and lengths.
//
// Input: empty gives an empty file; otherwise the first byte chooses the
// length and the rest are the file's first bytes. With bit 0 of that byte
// set the file is stretched with zeros to just below, at or above the limit
// (bits 1-2: limit - 2 .. limit + 1; bit 3 adds another 64 KiB), so lengths
// around 512 KiB are reached without 512 KiB inputs.
#include "FuzzSupport.h"

#include "firmware/ImageFile.h"
#include "firmware/InfoBlock.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace fs = std::filesystem;

namespace {

std::uint64_t StretchedLength(std::uint8_t mode)
{
    return kMaxImageSize - 2 + ((mode >> 1) & 3) + ((mode & 8) ? 0x10000 : 0);
}

// The file's first block as the program must see it; bytes past the end of a
// short file are zeros here and must not matter to it.
std::array<std::uint8_t, FirmwareInfoBlock::kSize> HeadOf(std::string_view payload)
{
    std::array<std::uint8_t, FirmwareInfoBlock::kSize> head{};
    std::copy_n(payload.begin(), std::min(payload.size(), head.size()), head.begin());
    return head;
}

void CheckParseInfoBlock(const std::array<std::uint8_t, FirmwareInfoBlock::kSize>& head)
{
    FirmwareInfoBlock block;
    block.bytes = head;
    VersionInfo info = fuzz::kUntouched;
    const bool ok = ParseInfoBlock(block, info);
    const auto expected = fuzz::ExpectedRendering(head.data());
    FUZZ_CHECK(ok == expected.has_value());
    FUZZ_CHECK(info == (ok ? *expected : fuzz::kUntouched));
    // Both words are reversed in place whatever the outcome; nothing else moves.
    for (std::size_t i = 0; i < head.size(); ++i) {
        const bool reversed = i < 4 || (i >= 8 && i < 12);
        const std::size_t from = reversed ? (i / 4) * 4 + 3 - i % 4 : i;
        FUZZ_CHECK(block.bytes[i] == head[from]);
    }
}

void CheckFamily(const fs::path& file, std::uint64_t length, const std::array<std::uint8_t, 64>& head)
{
    const std::optional<std::uint16_t> family = ReadImageFamily(file);
    if (length < FirmwareInfoBlock::kSize)
        FUZZ_CHECK(!family);
    else
        FUZZ_CHECK(family == (head[36] | head[37] << 8));

    for (const bool kz1Target : {false, true}) {
        const auto lines = FamilyRefusal(kz1Target, family);
        const bool fits = family && (*family == FirmwareInfoBlock::kKz1Family) == kz1Target;
        FUZZ_CHECK(lines.size() == (fits ? 0u : 2u));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fs::path file = fuzz::ScratchDir() / "IMAGE.BIN";
    const std::uint8_t mode = size > 0 ? data[0] : 0;
    const std::string_view payload =
        size > 0 ? std::string_view(reinterpret_cast<const char*>(data + 1), size - 1) : std::string_view();
    fuzz::WriteFile(file, payload);
    std::uint64_t length = payload.size();
    if (mode & 1) {
        length = StretchedLength(mode);
        fs::resize_file(file, length);
    }
    const auto head = HeadOf(payload);

    VersionInfo info = fuzz::kUntouched;
    const ImageCheck check = LoadImageInfo(file, info);
    if (length > kMaxImageSize) {
        FUZZ_CHECK(check == ImageCheck::TooBig);
    } else if (length < FirmwareInfoBlock::kSize) {
        FUZZ_CHECK(check == ImageCheck::BadSignature);
    } else {
        const auto expected = fuzz::ExpectedRendering(head.data());
        FUZZ_CHECK(check == (expected ? ImageCheck::Accepted : ImageCheck::BadSignature));
        if (expected)
            FUZZ_CHECK(info == *expected);
    }
    if (check != ImageCheck::Accepted)
        FUZZ_CHECK(info == fuzz::kUntouched);
    FUZZ_CHECK(ImageRefusalText(check).has_value() == (check != ImageCheck::Accepted));

    CheckParseInfoBlock(head);
    CheckFamily(file, length, head);
    return 0;
}
