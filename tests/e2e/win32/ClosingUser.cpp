#include "ClosingUser.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr auto kPoll = 5ms;
// What the PC did just before the close reaches a simulated device within a
// few of its polls, and its event line the soak within a few more.
constexpr auto kSettle = 300ms;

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
    m_print("[user] " + what);
    // Cannot deadlock from another thread: the window's thread serves sent
    // messages in every wait (its loop, ServeUntil, the wait for its worker),
    // and a message sent to a window that is gone returns at once. The
    // window's WM_CLOSE returns once its worker has ended.
    SendMessageW(window, WM_CLOSE, 0, 0);
    std::this_thread::sleep_for(kSettle);
    m_print("[user] nothing more may reach a device");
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
