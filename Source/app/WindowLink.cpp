#include "app/WindowLink.h"

#include "app/KelUpgraderDlg.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QThread>

#include <future>

namespace {

// One call from a worker, posted to the UI thread. Qt deletes a posted event
// on the UI thread, after handling it or when it drops it unhandled, and the
// poster never touches it again: so nothing the UI thread reads is freed by
// the worker. (A queued functor is freed by whichever side lets go of it
// last, which may be the worker, behind reference counts inside Qt that
// ThreadSanitizer cannot see.)
class ChangeEvent final : public QEvent {
public:
    static QEvent::Type Type()
    {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }

    explicit ChangeEvent(std::function<void()> apply) : QEvent(Type()), m_apply(std::move(apply)) {}
    // Releases the worker once the UI thread is done with the call, applied
    // or not.
    ~ChangeEvent() override { m_applied.set_value(); }

    std::future<void> Applied() { return m_applied.get_future(); }
    void Apply() { m_apply(); }

private:
    std::function<void()> m_apply;
    std::promise<void> m_applied;
};

class ChangeReceiver final : public QObject {
public:
    using QObject::QObject;

    bool event(QEvent* e) override
    {
        if (e->type() != ChangeEvent::Type())
            return QObject::event(e);
        static_cast<ChangeEvent*>(e)->Apply();
        return true;
    }
};

// One for the process, owned by the application object (UI thread).
QObject* UiReceiver()
{
    static QPointer<ChangeReceiver> receiver;
    if (!receiver && QCoreApplication::instance())
        receiver = new ChangeReceiver(QCoreApplication::instance());
    return receiver.data();
}

} // namespace

WindowLink::WindowLink(KelUpgraderDlg* window)
    : m_window(window), m_uiThread(QThread::currentThread()), m_receiver(UiReceiver())
{
}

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
    if (IsDetached() || !app || !m_receiver)
        return;
    auto event = std::make_unique<ChangeEvent>([this, &change] {
        if (m_window)
            change(*m_window);
    });
    std::future<void> done = event->Applied();
    QCoreApplication::postEvent(m_receiver, event.release());
    // Cannot deadlock: the UI thread never blocks on another thread without
    // dispatching events (it waits for a worker in an event loop), and the
    // application object, which owns the receiver, outlives every worker.
    done.wait();
}
