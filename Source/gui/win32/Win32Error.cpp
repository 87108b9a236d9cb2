/*
 * Turns failed system calls into exceptions that carry the call's name and its code.
 */
#include "gui/win32/Win32Error.h"

#include <cstdio>
#include <stdexcept>
#include <string>

void ThrowLastError(const char* call)
{
    // Read first, before another call can overwrite it.
    const DWORD code = ::GetLastError();
    throw std::system_error(static_cast<int>(code), std::system_category(), call);
}

void ThrowCommonDialogError(const char* call, DWORD code)
{
    char text[32];
    // Padded to four digits: code 2 becomes "0x0002".
    std::snprintf(text, sizeof text, "0x%04lX", static_cast<unsigned long>(code));
    throw std::runtime_error(std::string(call) + " failed with common dialog error " + text);
}
