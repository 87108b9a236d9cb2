#pragma once

#include <atomic>
#include <optional>
#include <string>

// What the console program needs of the operating system's terminal; one
// source file per system (TerminalPosix.cpp, TerminalWindows.cpp).

// Before the first output: where the console must be told, it shows
// UTF-8 from now on (nothing to do on POSIX).
void PrepareConsole();

bool StdinIsTerminal();
bool StdoutIsTerminal();

// From now on an interrupt (Ctrl+C, or SIGTERM on POSIX; Ctrl+Break and
// closing the console on Windows) only sets the flag
// that InterruptFlag() returns; the program stops its work as closing the
// window would and ends by itself.
void CatchInterrupts();
const std::atomic<bool>& InterruptFlag();

// One line typed on standard input, without its line end; none at the end
// of the input or once `interrupted` is set (checked every few
// milliseconds while waiting).
std::optional<std::string> ReadInputLine(const std::atomic<bool>& interrupted);
