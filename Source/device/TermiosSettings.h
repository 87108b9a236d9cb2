#pragma once

#include <cstdint>

#include <termios.h>

// Turns a terminal's settings into the line CSerialPort::Open asks for: raw,
// at the rate, with the parity, data bits, stop bits and flow control codes.
// Raises CSerialException(EINVAL) for what the terminal interface cannot do.
void ApplyLineSettings(termios& t, std::uint32_t baud, int parity, std::uint8_t dataBits, int stopBits,
                       int flowControl);
