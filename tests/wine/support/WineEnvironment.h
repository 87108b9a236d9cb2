#pragma once

#include <filesystem>
#include <string>

// What wine-run gives a test program.

// The Unix scratch folder of this run (JTKZ_WINE_SCRATCH), e.g. "/tmp/x/scratch";
// throws when the program was not started by wine-run.
std::string ScratchFolder();

// The Windows path of a Unix path, through Wine's Z: drive: "/tmp/x" is
// "Z:\\tmp\\x".
std::filesystem::path DosPathOf(const std::string& unixPath);
