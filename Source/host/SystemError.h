#pragma once

#include <cstdint>
#include <string>

// The platform's error codes, errno or GetLastError(), and their words: the
// one place each system's codes are read and told, one source file per
// system.

// The platform's last error code of the calling thread.
std::uint32_t LastPlatformError();

// The system's message text for a platform error code; empty when it has none.
std::string SystemErrorText(std::uint32_t code);

// The words for a file operation's error code, as a log line or a record
// says them: never empty, without a closing full stop.
std::string FileErrorText(int error);
