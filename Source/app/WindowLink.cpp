#include "app/WindowLink.h"

#include "app/KelUpgraderDlg.h"

#include <QCoreApplication>
#include <QThread>

#include <future>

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
    // Released once the UI thread is done with the call: after applying it,
    // or when Qt drops the queued call unapplied.
    struct Applied {
        std::promise<void> promise;
        ~Applied() { promise.set_value(); }
    };
    auto applied = std::make_shared<Applied>();
    std::future<void> done = applied->promise.get_future();
    QMetaObject::invokeMethod(
        app,
        [this, &change, applied = std::move(applied)] {
            if (m_window)
                change(*m_window);
        },
        Qt::QueuedConnection);
    // Cannot deadlock: the UI thread never blocks on another thread without
    // dispatching events (it waits for a worker in an event loop), and the
    // application object outlives every worker.
    done.wait();
}
