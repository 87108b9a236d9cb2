#include "app/WindowLink.h"

#include "app/KelUpgraderDlg.h"

#include <QCoreApplication>
#include <QThread>

WindowLink::WindowLink(KelUpgraderDlg* window) : m_window(window), m_uiThread(QThread::currentThread()) {}

void WindowLink::AppendLog(const std::string& text)
{
    Apply([text](KelUpgraderDlg& w) { w.AppendLog(text); });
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
    if (QThread::currentThread() == m_uiThread) {
        if (m_window)
            change(*m_window);
        return;
    }
    QCoreApplication* app = QCoreApplication::instance();
    if (IsDetached() || !app)
        return;
    // Cannot deadlock: the UI thread never blocks on another thread without
    // dispatching events (it waits for a worker in an event loop), and the
    // application object outlives every worker.
    QMetaObject::invokeMethod(
        app,
        [this, &change] {
            if (m_window)
                change(*m_window);
        },
        Qt::BlockingQueuedConnection);
}
