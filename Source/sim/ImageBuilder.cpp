/*
 * Builds a firmware image in memory from a recipe, filler first and then the fields of its leading
 * 64-byte block, and can write it to a file.
 */
#include "sim/ImageBuilder.h"

#include <algorithm>
#include <fstream>

namespace {

constexpr std::size_t kBlockSize = 64;

// Text longer than the field is cut; shorter text leaves the zero bytes behind it. No terminator
// is added: the 11 characters of "Jan 15 2024" leave one zero in a field of 12.
void PutText(std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t width, const std::string& text)
{
    std::copy_n(text.begin(), std::min(width, text.size()), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

void PutLe16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value)
{
    bytes[at] = static_cast<std::uint8_t>(value & 0xFF);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

} // namespace

std::vector<std::uint8_t> BuildImage(const ImageSpec& recipe)
{
    // At least a full block is allocated, so the field writes below stay in bounds even for a size
    // of 10; the resize at the end cuts it down.
    std::vector<std::uint8_t> bytes(std::max(recipe.size, kBlockSize));
    // The filler repeats every 256 bytes and starts at offset 64 with 64 * 7 + 3 = 451, stored as
    // 0xC3.
    for (std::size_t i = kBlockSize; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    // The device keeps the magic and the version word big-endian.
    const std::array<std::uint8_t, 4> magic = {0xDE, 0xAD, 0xC0, 0xDE};
    std::copy(magic.begin(), magic.end(), bytes.begin());
    if (!recipe.validMagic)
        bytes[3] = 0x00;
    // Version {1, 0, 5, 2} is stored as 2, 5, 0, 1 at offsets 8 to 11.
    std::reverse_copy(recipe.version.begin(), recipe.version.end(), bytes.begin() + 8);
    PutLe16(bytes, 12, recipe.crc);
    PutText(bytes, 14, 12, recipe.date);
    PutText(bytes, 26, 10, recipe.time);
    PutLe16(bytes, 36, recipe.family);
    bytes.resize(recipe.size);
    return bytes;
}

bool WriteImage(const std::filesystem::path& file, const ImageSpec& recipe)
{
    const std::vector<std::uint8_t> bytes = BuildImage(recipe);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Flushing before the test brings out write errors still hidden by buffering; a file that did
    // not open fails here too.
    return static_cast<bool>(out.flush());
}
