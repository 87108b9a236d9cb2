#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// What goes into a firmware image made for tests and demonstrations.
struct ImageSpec {
    std::array<std::uint8_t, 4> version{1, 0, 5, 2}; // rendered "1.0.5.2"
    std::uint16_t crc = 0x1A2B;
    std::string date = "Jan 15 2024";
    std::string time = "10:20:30";
    std::uint16_t family = 0x0001; // 0xDD04 for a KZ1 image
    std::size_t size = 4096;       // whole file, block included; below 64 cuts the block short
    bool validMagic = true;
};

// The bytes of an image: the 64-byte information block as the device
// stores it, then a payload of recognisable filler.
std::vector<std::uint8_t> BuildImage(const ImageSpec& recipe);

// Writes BuildImage(recipe) to `file`; false when it cannot be written.
bool WriteImage(const std::filesystem::path& file, const ImageSpec& recipe);
