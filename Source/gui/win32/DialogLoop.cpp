/*
 * Pumps a dialog's messages in three ways: what is pending, until a condition holds, or until the
 * dialog has ended. All pass through DispatchDialogMessage, which puts a WM_QUIT back.
 */
#include "gui/win32/DialogLoop.h"

bool DispatchDialogMessage(HWND dialog, MSG& msg)
{
    if (msg.message == WM_QUIT) {
        // Left for the loop that owns the thread.
        PostQuitMessage(static_cast<int>(msg.wParam));
        return false;
    }
    if (!IsDialogMessageW(dialog, &msg)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return true;
}

void ServeDialogPending(HWND dialog)
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // A WM_QUIT put back would be fetched again at once, so the draining stops here.
        if (!DispatchDialogMessage(dialog, msg))
            return;
    }
}

void ServeDialogUntil(HWND dialog, const std::function<bool()>& done)
{
    while (!done()) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
        ServeDialogPending(dialog);
    }
}

bool RunDialogLoop(HWND dialog, const std::function<bool()>& ended)
{
    MSG msg;
    while (!ended()) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        // Negative means GetMessageW failed, and msg then holds nothing to dispatch.
        if (got <= 0) {
            if (got == 0)
                PostQuitMessage(static_cast<int>(msg.wParam));
            return false;
        }
        DispatchDialogMessage(dialog, msg);
    }
    return true;
}
