#pragma once

#include <string>
#include <vector>

// A Windows program gets one command line and splits it itself (the C
// runtime's and CommandLineToArgvW's rules): each argument is quoted so that
// the split gives it back unchanged. Plain C++, tested on both systems.
std::string QuoteWindowsArgument(const std::string& argument);

// The whole line for CreateProcessW: the program's path in quotes (its own
// rules know no escapes; a path holds no '"'), then each argument.
std::string WindowsCommandLine(const std::string& program, const std::vector<std::string>& arguments);
