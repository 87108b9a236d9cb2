#pragma once

#include <windows.h>

// What the Win32 dialogs need of a window handed to them as a
// WindowPrimitives: its handle, to own what they open.
class Win32Window {
public:
    virtual HWND Handle() const = 0;

protected:
    ~Win32Window() = default;
};
