#include "device/SerialException.h"

#include <algorithm>
#include <cstring>

bool CSerialException::GetErrorMessage(char* text, unsigned maxChars, unsigned* helpContext) const
{
    if (helpContext)
        *helpContext = 0;
    const std::string message = SystemErrorText(m_errorCode);
    if (message.empty() || maxChars == 0 || text == nullptr) {
        if (text && maxChars > 0)
            text[0] = '\0';
        return false;
    }
    const std::size_t length = std::min<std::size_t>(message.size(), maxChars - 1);
    std::memcpy(text, message.data(), length);
    text[length] = '\0';
    return true;
}

void ThrowSerialException(std::uint32_t code)
{
    throw CSerialException(code != 0 ? code : LastPlatformError());
}
