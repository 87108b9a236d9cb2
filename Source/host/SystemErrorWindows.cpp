#include "host/SystemError.h"

#include "host/WideText.h"
#include "host/Win32Handle.h"

#include <windows.h>

std::uint32_t LastPlatformError()
{
    return GetLastError();
}

std::string SystemErrorText(std::uint32_t code)
{
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        MAKELANGID(LANG_NEUTRAL, SUBLANG_SYS_DEFAULT), reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    const UniqueLocalMemory owned(buffer);
    if (length == 0 || buffer == nullptr)
        return "";
    return Utf8(std::wstring_view(buffer, length));
}

std::string FileErrorText(int error)
{
    std::string result = SystemErrorText(static_cast<std::uint32_t>(error));
    if (result.empty())
        return "Error " + std::to_string(error);
    while (!result.empty() && (result.back() == '\r' || result.back() == '\n' || result.back() == '.'))
        result.pop_back();
    return result;
}
