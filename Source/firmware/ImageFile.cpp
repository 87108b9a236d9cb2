#include "firmware/ImageFile.h"

#include "firmware/InfoBlock.h"

#include <algorithm>
#include <fstream>

namespace fs = std::filesystem;

namespace {

constexpr const char* kReadHint = "          Please read help information.";

// Only a regular file counts as one that can be opened: a folder opens as a
// stream on Linux but gives no bytes, and opening a FIFO or a device would
// wait for a writer or read without end.
std::optional<std::ifstream> OpenForReading(const fs::path& file)
{
    std::error_code ec;
    if (!fs::is_regular_file(file, ec))
        return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    return in;
}

// Reads exactly `count` bytes; false on a short read or an I/O error.
bool ReadExactly(std::ifstream& in, std::uint8_t* into, std::size_t count)
{
    in.read(reinterpret_cast<char*>(into), static_cast<std::streamsize>(count));
    return static_cast<std::size_t>(in.gcount()) == count;
}

} // namespace

ImageCheck LoadImageInfo(const fs::path& file, VersionInfo& info)
{
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(file, ec)))
        return ImageCheck::NotFound;
    auto in = OpenForReading(file);
    if (!in)
        return ImageCheck::Unreadable;
    const std::uint64_t size = fs::file_size(file, ec);
    if (ec)
        return ImageCheck::Unreadable;
    if (size > kMaxImageSize)
        return ImageCheck::TooBig;
    if (size < FirmwareInfoBlock::kSize)
        return ImageCheck::BadSignature;

    // The whole image is read, so a file that fails to read past its block is
    // refused now rather than during the copy onto the device.
    std::vector<std::uint8_t> contents(static_cast<std::size_t>(size));
    if (!ReadExactly(*in, contents.data(), contents.size()))
        return ImageCheck::Unreadable;

    FirmwareInfoBlock block;
    std::copy_n(contents.begin(), FirmwareInfoBlock::kSize, block.bytes.begin());
    return ParseInfoBlock(block, info) ? ImageCheck::Accepted : ImageCheck::BadSignature;
}

std::optional<std::string> ImageRefusalText(ImageCheck check)
{
    switch (check) {
    case ImageCheck::Accepted:
    case ImageCheck::NotFound:
        return std::nullopt;
    case ImageCheck::Unreadable:
        return "Cannot read the selected file. Please select another file.";
    case ImageCheck::TooBig:
        return "File too big";
    case ImageCheck::BadSignature:
        break;
    }
    return "Invalid file signature. Please select another file.";
}

std::optional<std::uint16_t> ReadImageFamily(const fs::path& file)
{
    auto in = OpenForReading(file);
    if (!in)
        return std::nullopt;
    FirmwareInfoBlock block;
    if (!ReadExactly(*in, block.bytes.data(), block.bytes.size()))
        return std::nullopt;
    return block.Family();
}

std::vector<std::string> FamilyRefusal(bool kz1Target, std::optional<std::uint16_t> family)
{
    const bool kz1Image = family == FirmwareInfoBlock::kKz1Family;
    if (family && kz1Image == kz1Target)
        return {};
    if (kz1Target)
        return {"Error: Selected file does not appear to be a valid KZ1 firmware file.", kReadHint};
    return {"Error: Selected file does not appear to be a valid KZ/JT firmware file.", kReadHint};
}
