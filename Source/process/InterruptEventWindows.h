#pragma once

#include <string>

#include <windows.h>

// How a copy of the program run for one device is told to stop as closing
// the window does: an event named after the child's process id, made by the
// parent before the child runs and set by it. Ctrl+Break through
// GenerateConsoleCtrlEvent would need a console both share, which a
// program started with pipes (or under Wine) does not have.
inline std::wstring InterruptEventName(DWORD processId)
{
    return L"Local\\JtKzUpgraderCli.Interrupt." + std::to_wstring(processId);
}
