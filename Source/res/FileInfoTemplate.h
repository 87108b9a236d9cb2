#pragma once

#include "res/DialogTemplate.h"

// Control numbers of the version comparison.
namespace FileInfoId {
inline constexpr int kFileVersion = 1021;
inline constexpr int kFileCrc = 1022;
inline constexpr int kFileTimestamp = 1023;
inline constexpr int kTargetVersion = 1024;
inline constexpr int kTargetCrc = 1025;
inline constexpr int kTargetTimestamp = 1026;
} // namespace FileInfoId

// Template 136: the version comparison.
const DialogTemplate& FileInfoTemplate();
