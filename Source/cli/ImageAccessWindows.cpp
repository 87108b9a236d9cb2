#include "cli/ImageAccess.h"

#include "device/SerialException.h"
#include "host/TextConversion.h"
#include "host/Win32Handle.h"

#include <windows.h>

namespace {

// FormatMessage's texts end with a full stop and a line break.
std::string WithoutClosingStop(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    return text;
}

} // namespace

std::optional<std::string> ImageOpenError(const std::string& path)
{
    // A folder does not open without FILE_FLAG_BACKUP_SEMANTICS: access is
    // denied, as the window's own open would be.
    const UniqueHandle file(CreateFileW(PathFromUtf8(path).c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid())
        return WithoutClosingStop(SystemErrorText(LastPlatformError()));
    return std::nullopt;
}
