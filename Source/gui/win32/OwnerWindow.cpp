/*
 * Picks the window a dialog belongs to and places the dialog over it. OwnerOf turns the program's
 * own window type into a handle and falls back on the thread's windows; CentreOverOwner later
 * reads the owner back from the dialog.
 */
#include "gui/win32/OwnerWindow.h"

#include "app/WindowPrimitives.h"
#include "gui/win32/Win32Window.h"

#include <algorithm>

HWND ActiveOwner()
{
    if (HWND active = ::GetActiveWindow())
        return active;
    HWND foreground = ::GetForegroundWindow();
    // The foreground window may belong to another program or thread.
    if (foreground && ::GetWindowThreadProcessId(foreground, nullptr) == ::GetCurrentThreadId())
        return foreground;
    return nullptr;
}

HWND OwnerOf(const WindowPrimitives* owner)
{
    // A null owner fails the cast as well and takes the fallback.
    if (const auto* window = dynamic_cast<const Win32Window*>(owner))
        return window->Handle();
    return ActiveOwner();
}

void CentreOverOwner(HWND dialog)
{
    HWND owner = ::GetWindow(dialog, GW_OWNER);
    if (!owner || !::IsWindowVisible(owner) || ::IsIconic(owner))
        return;
    RECT ownerRect{};
    RECT dialogRect{};
    if (!::GetWindowRect(owner, &ownerRect) || !::GetWindowRect(dialog, &dialogRect))
        return;
    const LONG width = dialogRect.right - dialogRect.left;
    const LONG height = dialogRect.bottom - dialogRect.top;
    // An owner from 100 to 900 and a dialog 300 wide give x = 100 + (800 - 300) / 2 = 350.
    LONG x = ownerRect.left + (ownerRect.right - ownerRect.left - width) / 2;
    LONG y = ownerRect.top + (ownerRect.bottom - ownerRect.top - height) / 2;

    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (::GetMonitorInfoW(::MonitorFromWindow(owner, MONITOR_DEFAULTTONEAREST), &monitor)) {
        const RECT& work = monitor.rcWork;
        // The caption stays reachable: the top-left corner wins when the
        // dialog is larger than the work area.
        x = std::max(work.left, std::min(x, work.right - width));
        y = std::max(work.top, std::min(y, work.bottom - height));
    }
    ::SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}
