#pragma once

#include "device/PortHolders.h"
#include "host/SystemError.h"

#include <cstdint>
#include <exception>
#include <string>
#include <utility>
#include <vector>

// Raised by CSerialPort for every failed platform call. Carries the
// platform's error code: errno on POSIX, GetLastError() on Windows.
class CSerialException : public std::exception {
public:
    explicit CSerialException(std::uint32_t errorCode) : m_errorCode(errorCode) {}
    CSerialException(std::uint32_t errorCode, std::vector<PortHolder> holders)
        : m_errorCode(errorCode), m_holders(std::move(holders))
    {
    }
    ~CSerialException() override = default;

    // The system's text for the code, at most maxChars - 1 characters plus
    // the terminating NUL. False (and an empty text) when the system has no
    // text for it or there is no room at all. helpContext, when given, is set
    // to 0.
    bool GetErrorMessage(char* text, unsigned maxChars, unsigned* helpContext = nullptr) const;

    const char* what() const noexcept override { return "CSerialException"; }

    std::uint32_t m_errorCode;
    std::vector<PortHolder> m_holders; // the other programs that have the port open, when known
};

// What a user can do about a port that could not be used.
enum class PortTrouble {
    Other,
    NotAllowed, // the user may not open it
    InUse,      // another program has it open
};

// The kind of a platform error code, for the serial layer.
PortTrouble TroubleOf(std::uint32_t code);

// One log line for a port that could not be used: the port as the user knows
// it, the system's reason, and what to do about it.
std::string PortTroubleLine(const std::string& portName, const CSerialException& e);

// Raises CSerialException with code, or with the platform's last error when
// code is 0.
[[noreturn]] void ThrowSerialException(std::uint32_t code = 0);
