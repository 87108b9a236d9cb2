#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

// How much of a file is read at a time: an image is at most 512 KiB, but a
// wrong choice may be a file of gigabytes, which must take time, not memory.
inline constexpr std::size_t kSha256ReadPart = std::size_t{64} * 1024;

// The reason given for a path that names something other than a regular
// file (a FIFO, a device), for which the system has no error of its own.
inline constexpr const char* kNotARegularFile = "Not a regular file";

// The SHA-256 of the file at `file`, as 64 lowercase hexadecimal digits. The
// file is only read, and shared with other programs as the program's other
// opens of the user's image share it. None when it cannot be opened or read
// to its end or is no regular file; `error`, when given, then receives the
// reason (the system's text, as FileErrorText gives it), and is left alone
// otherwise.
std::optional<std::string> Sha256OfFile(const std::filesystem::path& file, std::string* error = nullptr);
