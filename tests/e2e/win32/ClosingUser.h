#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

// The user who closes the program's window before its upgrade ends: from
// inside a dialog, or at a moment chosen outside the program, which a file
// that appears tells. Each close is told as "[user] WHAT" the moment the
// user asks, before the window hears of it, and as "[user] the window took
// the close" once the window's WM_CLOSE has returned (after its worker
// ended). What the program had under way at the request may still reach a
// device within 300 ms of it; a close inside a dialog returns to the dialog
// only 400 ms after it, so that whatever the command does afterwards shows
// later.
class ClosingUser {
public:
    using Print = std::function<void(const std::string&)>;

    explicit ClosingUser(Print print) : m_print(std::move(print)) {}
    ~ClosingUser();
    ClosingUser(const ClosingUser&) = delete;
    ClosingUser& operator=(const ClosingUser&) = delete;

    // Closes `window` when `trigger` appears; on a thread of its own.
    void CloseWhenFileAppears(HWND window, std::filesystem::path trigger);
    // Closes `window` now, from any thread; false when it is not shown (not
    // yet, or it has ended by itself).
    bool CloseNow(HWND window, const std::string& what);

private:
    void Watch(HWND window, const std::filesystem::path& trigger);

    const Print m_print;
    std::atomic<bool> m_closed{false};
    std::atomic<bool> m_stop{false};
    std::thread m_watcher;
};
