#pragma once

#include "res/DialogTemplate.h"

#include <windows.h>

// Shows a template as a modal dialog owned by `owner` and returns the value
// its procedure ended it with. The procedure finds `param` as the lParam of
// WM_INITDIALOG.
INT_PTR RunModalDialog(const DialogTemplate& data, HWND owner, DLGPROC procedure, LPARAM param);

// The object a dialog procedure was started with, kept in the dialog's
// DWLP_USER: stored on WM_INITDIALOG, read on every later message.
template <typename T> T* DialogState(HWND dialog, UINT message, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        ::SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        return reinterpret_cast<T*>(lParam);
    }
    return reinterpret_cast<T*>(::GetWindowLongPtrW(dialog, DWLP_USER));
}
