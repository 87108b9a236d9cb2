#pragma once

#include <optional>
#include <string>

// Why the image at `path` (UTF-8) cannot be opened for reading, in the
// system's words without a closing full stop; none when it can. Only whether
// it opens is asked: its size and contents are the window's own checks.
std::optional<std::string> ImageOpenError(const std::string& path);
