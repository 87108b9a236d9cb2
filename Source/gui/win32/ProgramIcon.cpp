/*
 * Loads the program's icon at the system's large and small sizes and attaches both to a window; a
 * size that fails to load is skipped and the window keeps what it had.
 */
#include "gui/win32/ProgramIcon.h"

#include "gui/win32/ProgramResourceIds.h"

HICON ProgramIcon(int metricX)
{
    const int size = ::GetSystemMetrics(metricX);
    return static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(JTKZ_PROGRAM_ICON), IMAGE_ICON,
                                           size, size, LR_SHARED));
}

void SetProgramIcon(HWND window)
{
    if (HICON big = ProgramIcon(SM_CXICON))
        ::SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
    if (HICON small = ProgramIcon(SM_CXSMICON))
        ::SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
}
