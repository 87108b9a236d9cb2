#include "host/SystemError.h"

#include <cerrno>
#include <cstring>
#include <system_error>

std::uint32_t LastPlatformError()
{
    return static_cast<std::uint32_t>(errno);
}

std::string SystemErrorText(std::uint32_t code)
{
#ifdef __GLIBC__
    const char* text = strerrordesc_np(static_cast<int>(code));
    return text ? text : "";
#else
    char buffer[256];
    if (strerror_r(static_cast<int>(code), buffer, sizeof buffer) != 0)
        return "";
    return buffer;
#endif
}

std::string FileErrorText(int error)
{
    // The worker thread asks for these texts; strerror may share one buffer
    // between threads, the error category does not.
    return std::generic_category().message(error);
}
