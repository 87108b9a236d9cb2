#pragma once

#include "firmware/VersionInfo.h"

#include <array>
#include <cstddef>
#include <cstdint>

// The 64-byte block at the head of every image and in the target's answer.
struct FirmwareInfoBlock {
    static constexpr std::size_t kSize = 64;
    static constexpr std::uint32_t kMagic = 0xDEADC0DE;
    static constexpr std::uint16_t kKz1Family = 0xDD04;

    // Field offsets and widths.
    static constexpr std::size_t kMagicAt = 0;
    static constexpr std::size_t kVersionAt = 8;
    static constexpr std::size_t kCrcAt = 12;
    static constexpr std::size_t kDateAt = 14;
    static constexpr std::size_t kDateWidth = 12;
    static constexpr std::size_t kTimeAt = 26;
    static constexpr std::size_t kTimeWidth = 10;
    static constexpr std::size_t kFamilyAt = 36;

    std::array<std::uint8_t, kSize> bytes{};

    std::uint16_t Family() const;
    bool IsKz1() const { return Family() == kKz1Family; }
};

// Reverses the words at offsets 0 and 8 in place (also when it fails), then
// checks the magic and renders version, CRC and timestamp into `info`.
// Leaves `info` untouched and returns false when the magic does not match.
bool ParseInfoBlock(FirmwareInfoBlock& block, VersionInfo& info);
