#include "ClosingUser.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr auto kPoll = 5ms;
// What the program had under way when the user asked may still reach a
// device within 300 ms of the request (the soak allows as much). A close
// inside a dialog lets the command go on only after this, so that whatever
// it does then shows later, even when the soak reads the close's line a
// little after the device's.
constexpr auto kInFlight = 400ms;

} // namespace

ClosingUser::~ClosingUser()
{
    m_stop = true;
    if (m_watcher.joinable())
        m_watcher.join();
}

void ClosingUser::CloseWhenFileAppears(HWND window, fs::path trigger)
{
    m_watcher = std::thread([this, window, trigger = std::move(trigger)] { Watch(window, trigger); });
}

bool ClosingUser::CloseNow(HWND window, const std::string& what)
{
    // A window that ended by itself is hidden: closing it is no close.
    if (!IsWindowVisible(window))
        return false;
    if (m_closed.exchange(true))
        return true;
    // Told before the window hears of it: the soak orders the devices'
    // events against the user's request, not against the window's answer,
    // which waits for the worker and so would hide one that goes on.
    const auto asked = std::chrono::steady_clock::now();
    m_print("[user] " + what);
    // Cannot deadlock from another thread: the window's thread serves sent
    // messages in every wait (its loop, ServeUntil, the wait for its worker),
    // and a message sent to a window that is gone returns at once. The
    // window's WM_CLOSE returns once its worker has ended.
    SendMessageW(window, WM_CLOSE, 0, 0);
    m_print("[user] the window took the close");
    std::this_thread::sleep_until(asked + kInFlight);
    return true;
}

void ClosingUser::Watch(HWND window, const fs::path& trigger)
{
    while (!m_stop.load()) {
        std::error_code ec;
        if (fs::exists(trigger, ec) && CloseNow(window, "closes the window"))
            return;
        std::this_thread::sleep_for(kPoll);
    }
}
