#pragma once

#include <windows.h>

#include <string>

// Has screen readers say `text` on behalf of `control` through UI
// Automation's notification (Windows 10 1709 and later). `important` text is
// said at once, even over what is being read. A system without it says
// nothing and the program goes on; false then.
bool RaiseUiaNotification(HWND control, const std::string& text, bool important);
