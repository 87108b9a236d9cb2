#pragma once

#include <cstdint>
#include <exception>
#include <string>

// Raised by CSerialPort for every failed platform call. Carries the
// platform's error code: errno on POSIX, GetLastError() on Windows.
class CSerialException : public std::exception {
public:
    explicit CSerialException(std::uint32_t errorCode) : m_errorCode(errorCode) {}
    ~CSerialException() override = default;

    // The system's text for the code, at most maxChars - 1 characters plus
    // the terminating NUL. False (and an empty text) when the system has no
    // text for it or there is no room at all. helpContext, when given, is set
    // to 0.
    bool GetErrorMessage(char* text, unsigned maxChars, unsigned* helpContext = nullptr) const;

    const char* what() const noexcept override { return "CSerialException"; }

    std::uint32_t m_errorCode;
};

// The platform's last error code of the calling thread. The only place where
// errno or GetLastError() is read for the serial layer.
std::uint32_t LastPlatformError();

// The system's message text for a platform error code; empty when it has none.
std::string SystemErrorText(std::uint32_t code);

// Raises CSerialException with code, or with the platform's last error when
// code is 0.
[[noreturn]] void ThrowSerialException(std::uint32_t code = 0);
