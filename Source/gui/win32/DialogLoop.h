#pragma once

#include <windows.h>

#include <functional>

// The message loops of a modeless dialog on the thread that owns it: its
// keyboard navigation through IsDialogMessageW, and a WM_QUIT left for the
// loop that owns the thread.

// Dispatches `msg`; false for WM_QUIT, posted again.
bool DispatchDialogMessage(HWND dialog, MSG& msg);
// Every message pending now, until a WM_QUIT.
void ServeDialogPending(HWND dialog);
// Until `done` holds, woken by every input and every sent message (a
// worker's call), and every 5 ms to poll `done`.
void ServeDialogUntil(HWND dialog, const std::function<bool()>& done);
// Until `ended` holds; false when a WM_QUIT ended it first.
bool RunDialogLoop(HWND dialog, const std::function<bool()>& ended);
