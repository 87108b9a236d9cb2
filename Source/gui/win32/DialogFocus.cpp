/*
 * Sets the keyboard focus by asking the dialog manager, so that its own record of the focused
 * control stays right.
 */
#include "gui/win32/DialogFocus.h"

INT_PTR FocusInitialControl(HWND dialog, const DialogTemplate& data)
{
    // An id the dialog does not hold gives null as well.
    const HWND first = data.initialFocus == kNoControlId ? nullptr : ::GetDlgItem(dialog, data.initialFocus);
    if (!first)
        return TRUE;
    // WM_NEXTDLGCTL, unlike SetFocus, also moves the default button's frame.
    ::SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(first), TRUE);
    return FALSE;
}

void MoveFocusOff(HWND dialog, HWND control, HWND to)
{
    if (control && ::GetFocus() == control)
        ::SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(to), TRUE);
}
