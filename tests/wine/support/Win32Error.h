#pragma once

#include <windows.h>

#include <stdexcept>
#include <string>

// How the Windows tests' helpers report a failed Win32 call: the one place
// that turns an error code into text.
std::string Win32ErrorText(DWORD code);

class Win32Error : public std::runtime_error {
public:
    // `what` names the call; the code defaults to the thread's last error.
    explicit Win32Error(const std::string& what, DWORD code = GetLastError())
        : std::runtime_error(what + ": " + Win32ErrorText(code)), m_code(code)
    {
    }
    DWORD code() const { return m_code; }

private:
    DWORD m_code;
};
