/*
 * Turns an error code into its number plus the trimmed system message.
 */
#include "support/Win32Error.h"

#include "device/SerialException.h"

std::string Win32ErrorText(DWORD code)
{
    std::string text = SystemErrorText(code);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    // An empty text leaves just the number, e.g. "error 5".
    return "error " + std::to_string(code) + (text.empty() ? "" : " (" + text + ")");
}
