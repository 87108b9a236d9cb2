#pragma once

#include "res/DialogTemplate.h"

#include <windows.h>

// Gives the focus to the control the template opens with. A dialog
// procedure returns the result from WM_INITDIALOG: FALSE once the focus is
// set, TRUE (the first tab stop) when the template names none.
INT_PTR FocusInitialControl(HWND dialog, const DialogTemplate& data);

// Moves the focus to `to` when `control` has it: called before `control`
// is disabled, since a disabled control keeps the focus and the dialog
// would then take no key.
void MoveFocusOff(HWND dialog, HWND control, HWND to);
