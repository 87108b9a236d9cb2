#pragma once

#include <windows.h>

class WindowPrimitives;

// The window that owns what the program opens without naming an owner: this
// thread's active window, or its foreground window when that is one of this
// thread's; null when the thread has none.
HWND ActiveOwner();

// The handle of `owner` when it is a Win32 window; otherwise ActiveOwner().
HWND OwnerOf(const WindowPrimitives* owner);

// Moves a dialog so that it is centred over its owner, kept inside the
// owner's monitor; a dialog without a visible owner stays where it is.
void CentreOverOwner(HWND dialog);
