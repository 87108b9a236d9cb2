/*
 * Turns platform error codes into exceptions and readable text. SystemErrorText supplies the
 * reason, and PortTroubleLine adds advice chosen by TroubleOf, naming the holders if the exception
 * carries them.
 */
#include "device/SerialException.h"

#include <algorithm>
#include <cctype>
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
    // One place is kept for the NUL: with maxChars 5, "Denied" is copied as "Deni". The early
    // return above keeps maxChars - 1 from wrapping at 0.
    const std::size_t length = std::min<std::size_t>(message.size(), maxChars - 1);
    std::memcpy(text, message.data(), length);
    text[length] = '\0';
    return true;
}

void ThrowSerialException(std::uint32_t code)
{
    // With code 0 the last error is read here, so a caller that makes other system calls first
    // must save the code and pass it.
    throw CSerialException(code != 0 ? code : LastPlatformError());
}

std::string PortTroubleLine(const std::string& portName, const CSerialException& e)
{
    // Windows ends its texts with a full stop and a line break; the line goes on after the reason.
    std::string reason = SystemErrorText(e.m_errorCode);
    // "Access is denied.\r\n" becomes "Access is denied", and the line adds its own full stop.
    while (!reason.empty() && (std::isspace(static_cast<unsigned char>(reason.back())) || reason.back() == '.'))
        reason.pop_back();
    if (reason.empty())
        reason = "error " + std::to_string(e.m_errorCode);
    std::string line = "Cannot open port " + portName + ": " + reason + ".";
    switch (TroubleOf(e.m_errorCode)) {
    case PortTrouble::NotAllowed:
        return line + " Add your user to the dialout group or install the udev rule from the README.";
    case PortTrouble::InUse:
        if (!e.m_holders.empty())
            return line + " It is open in " + DescribeHolders(e.m_holders) + "; quit that program and try again.";
        return line + " Another program has it open; quit that program and try again.";
    case PortTrouble::Other:
        break;
    }
    return line;
}
