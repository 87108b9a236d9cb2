#pragma once

#include <windows.h>

// The program's icon (resource 129 of the executable) at the system's size
// for `metricX` (SM_CXICON or SM_CXSMICON); null when the executable has none.
// The system shares and keeps it: it is never destroyed.
HICON ProgramIcon(int metricX);

// Gives a window the program's icon in its caption and task bar button.
void SetProgramIcon(HWND window);
