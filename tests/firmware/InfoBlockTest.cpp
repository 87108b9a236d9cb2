/*
 * Checks ParseInfoBlock and the family marker on blocks built in memory, without any file. Block
 * fills a FirmwareInfoBlock with a pattern, writes the magic and then lays a case's fields over it
 * by offset, so a test states only the bytes it cares about. The tests cover the rendered texts,
 * the bytes that parsing changes in the caller's block, and the refusal of a wrong magic.
 */
#include "firmware/InfoBlock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The bytes are copied to this offset without a bounds check, so they must fit within the block.
struct Field {
    std::size_t at;
    std::vector<std::uint8_t> bytes;
};

FirmwareInfoBlock Block(const std::vector<Field>& fields)
{
    FirmwareInfoBlock b;
    for (std::size_t i = 0; i < b.bytes.size(); ++i)
        b.bytes[i] = static_cast<std::uint8_t>(0x40 + i); // no NULs: texts must stop at their width
    const std::vector<Field> defaults = {{0, {0xDE, 0xAD, 0xC0, 0xDE}}};
    for (const auto& f : defaults)
        std::memcpy(&b.bytes[f.at], f.bytes.data(), f.bytes.size());
    // Copied after the defaults, so a field at offset 0 replaces the valid magic, and among
    // overlapping fields the last one wins.
    for (const auto& f : fields)
        std::memcpy(&b.bytes[f.at], f.bytes.data(), f.bytes.size());
    return b;
}

// Pads with NULs to the field's width, as "12:00:00" gets two in a width of 10, and cuts a longer
// text. Without the padding the block's pattern would follow the text.
std::vector<std::uint8_t> Text(const std::string& s, std::size_t width)
{
    std::vector<std::uint8_t> v(s.begin(), s.end());
    v.resize(width, 0);
    return v;
}

struct RenderCase {
    const char* name;
    std::vector<Field> fields;
    const char* version;
    const char* crc;
    const char* timestamp;
};

class ParseInfoBlockRender : public ::testing::TestWithParam<RenderCase> {};

TEST_P(ParseInfoBlockRender, RendersFields)
{
    const RenderCase& c = GetParam();
    std::vector<Field> fields = {
        {8, {4, 3, 2, 1}}, {12, {0x34, 0x12}}, {14, Text("Jan  1 2024", 12)}, {26, Text("12:00:00", 10)}};
    // The case's own fields go last, so they overwrite the common ones.
    fields.insert(fields.end(), c.fields.begin(), c.fields.end());
    FirmwareInfoBlock b = Block(fields);
    VersionInfo info;
    ASSERT_TRUE(ParseInfoBlock(b, info));
    EXPECT_EQ(info.version, c.version);
    EXPECT_EQ(info.crc, c.crc);
    EXPECT_EQ(info.timestamp, c.timestamp);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParseInfoBlockRender,
    ::testing::Values(
        RenderCase{"Typical", {}, "1.2.3.4", "0x1234", "Jan  1 2024 12:00:00"},
        RenderCase{"VersionZero", {{8, {0, 0, 0, 0}}}, "0.0.0.0", "0x1234", "Jan  1 2024 12:00:00"},
        RenderCase{"VersionLowByteLast", {{8, {0xFF, 0, 0, 0}}}, "0.0.0.255", "0x1234", "Jan  1 2024 12:00:00"},
        RenderCase{"VersionHighByteFirst", {{8, {0, 0, 0, 0xFF}}}, "255.0.0.0", "0x1234", "Jan  1 2024 12:00:00"},
        RenderCase{"CrcLeadingZeros", {{12, {0x0A, 0x00}}}, "1.2.3.4", "0x000A", "Jan  1 2024 12:00:00"},
        RenderCase{"CrcMax", {{12, {0xFF, 0xFF}}}, "1.2.3.4", "0xFFFF", "Jan  1 2024 12:00:00"},
        RenderCase{"EmptyTime", {{14, Text("abc", 12)}, {26, Text("", 10)}}, "1.2.3.4", "0x1234", "abc "},
        RenderCase{"BothEmpty", {{14, Text("", 12)}, {26, Text("", 10)}}, "1.2.3.4", "0x1234", " "},
        // Without a NUL a text ends at its width: the date never runs into the
        // time field, the time never past the block's 36th byte.
        RenderCase{"DateFillsWidth",
                   {{14, {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L'}}},
                   "1.2.3.4",
                   "0x1234",
                   "ABCDEFGHIJKL 12:00:00"},
        RenderCase{"TimeFillsWidth",
                   {{26, {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}}, {36, {'X', 'Y'}}},
                   "1.2.3.4",
                   "0x1234",
                   "Jan  1 2024 0123456789"}),
    [](const auto& info) { return std::string(info.param.name); });

// Parsing turns bytes 0 to 3 and 8 to 11 round in the caller's block, even when it then refuses
// the magic: the version bytes 1, 2, 3, 4 are left as 4, 3, 2, 1. A block that was parsed once
// therefore no longer holds a valid magic, and a second parse would refuse it. The family at
// offset 36 is not turned, so IsKz1 gives the same answer before and after.
TEST(ParseInfoBlock, ReversesBothWordsInPlaceAndKeepsTheRest)
{
    for (const bool valid : {true, false}) {
        FirmwareInfoBlock b = Block({{8, {1, 2, 3, 4}}, {36, {0x04, 0xDD}}});
        if (!valid)
            b.bytes[0] = 0x00;
        const FirmwareInfoBlock before = b;
        VersionInfo info;
        EXPECT_EQ(ParseInfoBlock(b, info), valid);
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(b.bytes[i], before.bytes[3 - i]) << "magic byte " << i;
            EXPECT_EQ(b.bytes[8 + i], before.bytes[11 - i]) << "version byte " << i;
        }
        for (std::size_t i = 4; i < 8; ++i)
            EXPECT_EQ(b.bytes[i], before.bytes[i]);
        for (std::size_t i = 12; i < FirmwareInfoBlock::kSize; ++i)
            EXPECT_EQ(b.bytes[i], before.bytes[i]) << "byte " << i;
        EXPECT_TRUE(b.IsKz1());
    }
}

TEST(ParseInfoBlock, WrongMagicLeavesInfoUntouched)
{
    // The first is what a parsed block is left with; the last differs in its final byte alone, so
    // all four bytes must be compared.
    const std::vector<std::vector<std::uint8_t>> wrongMagics = {
        {0xDE, 0xC0, 0xAD, 0xDE}, // the magic written little-endian
        {0x00, 0x00, 0x00, 0x00},
        {0xDE, 0xAD, 0xC0, 0xDF},
    };
    for (const auto& magic : wrongMagics) {
        FirmwareInfoBlock b = Block({{0, magic}});
        VersionInfo info{"old version", "old crc", "old timestamp"};
        EXPECT_FALSE(ParseInfoBlock(b, info));
        EXPECT_EQ(info, (VersionInfo{"old version", "old crc", "old timestamp"}));
    }
}

// The low byte comes first: 04 DD is the KZ1 marker 0xDD04, while DD 04 reads as 0x04DD and is
// not.
TEST(FirmwareInfoBlock, FamilyIsLittleEndian)
{
    EXPECT_TRUE(Block({{36, {0x04, 0xDD}}}).IsKz1());
    EXPECT_FALSE(Block({{36, {0xDD, 0x04}}}).IsKz1());
    EXPECT_EQ(Block({{36, {0x34, 0x12}}}).Family(), 0x1234);
}

} // namespace
