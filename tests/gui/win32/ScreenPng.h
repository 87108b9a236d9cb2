#pragma once

#include <windows.h>

#include <filesystem>

// What the screen shows in `area` (screen coordinates), saved as a PNG by
// GDI+; false when it could not be saved.
bool SaveScreenPng(const RECT& area, const std::filesystem::path& file);
