/*
 * Splits the wide command line and converts each piece after the program's name to UTF-8; argv
 * serves only when the split fails.
 */
#include "cli/ProgramArguments.h"

#include "host/WideText.h"
#include "host/Win32Handle.h"

#include <windows.h>

#include <shellapi.h>

#include <algorithm>

std::vector<std::string> ProgramArguments(int argc, char** argv)
{
    int count = 0;
    LPWSTR* const wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    // Frees the array on both returns.
    const UniqueLocalMemory owned(wide);
    if (!wide)
        return {argv + std::min(argc, 1), argv + argc};
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i)
        arguments.push_back(Utf8(wide[i]));
    return arguments;
}
