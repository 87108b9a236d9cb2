#pragma once

#include <windows.h>

#include <functional>
#include <string>

// Tells each change of the keyboard's focus on this thread as
// "[focus] CAPTION | CLASS | TEXT": the caption of the focused control's
// top-level window, and the control's class and text. A user outside the
// program who presses keys reads from it where the keys will go, as a screen
// reader would, instead of asking the display, which does not see the
// windows inside Wine's desktop.
class FocusReporter {
public:
    using Print = std::function<void(const std::string&)>;

    explicit FocusReporter(Print print);
    ~FocusReporter();
    FocusReporter(const FocusReporter&) = delete;
    FocusReporter& operator=(const FocusReporter&) = delete;

private:
    static LRESULT CALLBACK OnHook(int code, WPARAM wParam, LPARAM lParam);

    Print m_print;
    HHOOK m_hook = nullptr;
};
