#pragma once

#include "app/KelUpgraderDlg.h"
#include "app/LogAnnouncer.h"
#include "app/WindowPrimitives.h"
#include "gui/win32/Win32Window.h"

#include <windows.h>

#include <functional>
#include <string>

// The main window on Windows: template 134 as a modeless dialog with its own
// loop, whose primitives the application layer's operations use.
class Win32KelUpgraderDlg final : public Win32Window, public WindowPrimitives, public KelUpgraderDlg {
public:
    Win32KelUpgraderDlg(DeviceHost& host, ModalUi& ui);
    ~Win32KelUpgraderDlg() override;

    HWND Handle() const override { return m_hwnd; }
    // False when the window could not be made; nothing else works then.
    bool Created() const { return m_hwnd != nullptr; }

    void AddLogLine(const std::string& text) override;
    void RemoveLogLine() override;
    void SetCommandsEnabled(bool enable) override;
    void PaintNow() override;
    void ServePending() override;
    void ServeUntil(const std::function<bool()>& done) override;
    void RunWindowLoop() override;
    void RunOnUiThread(const std::function<void()>& call) override;
    std::string ProgramName() const override;

    // For observers such as tests and the headless run: told on the UI
    // thread of every line added to the log and every line removed.
    std::function<void(const std::string&)> onLogLineAdded;
    std::function<void()> onLogLineRemoved;

    // What a screen reader calls the log.
    static constexpr const char* kLogName = "Progress log";

    // The log's lines as the list box holds them.
    std::vector<std::string> LogLines() const;

private:
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    bool OnCommand(int id);
    void End();
    // Hands one message to the window or to the thread's other windows;
    // false once the thread was told to quit.
    HWND Item(int id) const { return GetDlgItem(m_hwnd, id); }

    HWND m_hwnd = nullptr;
    LogAnnouncer m_announcer; // what a screen reader is told of the log
};
