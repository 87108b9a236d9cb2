#pragma once

#include "firmware/VersionInfo.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The largest image the device takes: 512 KiB.
inline constexpr std::uint64_t kMaxImageSize = 0x80000;

enum class ImageCheck {
    Accepted,     // the block was rendered into the info
    NotFound,     // no directory entry of that name
    Unreadable,   // it exists but cannot be opened or read (a folder, no permission, an I/O error)
    TooBig,       // longer than kMaxImageSize
    BadSignature, // shorter than a block, or the magic does not match
};

// Checks the image at `file` and renders its block into `info`; `info` is
// written only when the result is Accepted.
ImageCheck LoadImageInfo(const std::filesystem::path& file, VersionInfo& info);

// The box an image selection shows for a refused image; none for Accepted
// and NotFound.
std::optional<std::string> ImageRefusalText(ImageCheck check);

// The family marker of the image at `file`; none when it cannot be opened or
// holds less than a block.
std::optional<std::uint16_t> ReadImageFamily(const std::filesystem::path& file);

// The two log lines refusing an image of the wrong family, or none when the
// image fits the target. An image whose marker cannot be read fits nothing.
std::vector<std::string> FamilyRefusal(bool kz1Target, std::optional<std::uint16_t> family);
