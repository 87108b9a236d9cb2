#pragma once

#include "app/WindowPrimitives.h"
#include "gui/win32/Win32Window.h"

#include <windows.h>

#include <string>

// A shown, active top-level window of this thread with the given title, as
// the main window would be, handed to the dialogs as a WindowPrimitives.
class OwnerWindowFixture final : public WindowPrimitives, public Win32Window {
public:
    explicit OwnerWindowFixture(const char* title);
    ~OwnerWindowFixture() override;
    OwnerWindowFixture(const OwnerWindowFixture&) = delete;
    OwnerWindowFixture& operator=(const OwnerWindowFixture&) = delete;

    HWND Handle() const override { return m_window; }

    void AddLogLine(const std::string&) override {}
    void RemoveLogLine() override {}
    void SetCommandsEnabled(bool) override {}
    void PaintNow() override {}
    void ServePending() override {}
    void ServeUntil(const std::function<bool()>&) override {}
    void RunWindowLoop() override {}
    void RunOnUiThread(const std::function<void()>& call) override { call(); }
    std::string ProgramName() const override { return "Owner's program"; }

private:
    HWND m_window = nullptr;
};

// A plain WindowPrimitives that is no Win32 window.
class ForeignWindowFixture final : public WindowPrimitives {
public:
    void AddLogLine(const std::string&) override {}
    void RemoveLogLine() override {}
    void SetCommandsEnabled(bool) override {}
    void PaintNow() override {}
    void ServePending() override {}
    void ServeUntil(const std::function<bool()>&) override {}
    void RunWindowLoop() override {}
    void RunOnUiThread(const std::function<void()>& call) override { call(); }
    std::string ProgramName() const override { return "Foreign program"; }
};

// The centre of a window in screen pixels.
POINT CentreOf(HWND window);
