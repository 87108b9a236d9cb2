#include "app/WindowLink.h"

#include "app/KelUpgraderDlg.h"
#include "app/WindowPrimitives.h"

WindowLink::WindowLink(KelUpgraderDlg& window, WindowPrimitives& primitives)
    : m_window(window), m_primitives(primitives), m_uiThread(std::this_thread::get_id())
{
}

void WindowLink::AppendLog(const std::string& text)
{
    Apply([&text](KelUpgraderDlg& w) { w.AppendLog(text); });
}

void WindowLink::RemoveLastLogLine()
{
    Apply([](KelUpgraderDlg& w) { w.RemoveLastLogLine(); });
}

void WindowLink::EnableCommands(bool enable)
{
    Apply([enable](KelUpgraderDlg& w) { w.EnableCommands(enable); });
}

void WindowLink::Detach()
{
    m_detached.store(true, std::memory_order_release);
}

void WindowLink::Apply(const std::function<void(KelUpgraderDlg&)>& change)
{
    // The window may be gone once detached.
    if (IsDetached())
        return;
    if (std::this_thread::get_id() == m_uiThread) {
        change(m_window);
        return;
    }
    // Cannot deadlock: the UI thread never blocks on a worker without
    // serving these calls (it waits for one in ServeUntil), and the window
    // joins its workers before it goes, so a call on its way is applied.
    m_primitives.RunOnUiThread([this, &change] { change(m_window); });
}
