#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

// What a drive's FIRMWARE.BIN holds, in one line for a device's event log:
// "FIRMWARE.BIN held 8192 bytes, CRC-32 0x1A2B3C4D", or "FIRMWARE.BIN held
// no file" when there is no regular file of that name. Told when STARTAPP.DEL
// goes, it shows whether the device was told to start exactly the image a PC
// meant, without the event log holding the image.
std::string DescribeFirmwareFile(const std::filesystem::path& file);

// The CRC-32 of IEEE 802.3 (zlib's, reflected, initial and final value all
// ones), which anything reading the log can compute from its own copy.
std::uint32_t Crc32(const std::string& bytes);
