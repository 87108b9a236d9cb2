#include "gui/qt/QtUiHandOff.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

namespace {

// Takes the calls of worker threads on the UI thread. A worker leaves its
// call in the queue, under a lock, and posts a bare event to wake the UI
// thread; the UI thread applies the calls and marks them done under the same
// lock. Everything the two threads share passes through that lock, none of
// it through memory that Qt hands over or frees behind reference counts
// ThreadSanitizer cannot see.
class CallReceiver final : public QObject {
public:
    struct Call {
        const std::function<void()>& apply;
        bool done = false;
    };

    using QObject::QObject;

    // Calls still queued when the application goes are released unapplied.
    ~CallReceiver() override { Finish(Take()); }

    // From a worker: returns once the UI thread has applied the call, or has
    // gone without applying it.
    void Run(Call& call)
    {
        // Made before the call is queued: the UI thread frees it after taking
        // the queue under the lock, so it sees it made.
        auto* wake = new QEvent(Type());
        std::unique_lock lock(m_mutex);
        m_queue.push_back(&call);
        lock.unlock();
        QCoreApplication::postEvent(this, wake);
        lock.lock();
        m_done.wait(lock, [&] { return call.done; });
    }

    static QEvent::Type Type()
    {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }

protected:
    // Reached for our events only: this object receives no other custom ones.
    void customEvent(QEvent*) override
    {
        const std::vector<Call*> calls = Take();
        for (Call* call : calls)
            call->apply();
        Finish(calls);
    }

private:
    std::vector<Call*> Take()
    {
        std::lock_guard lock(m_mutex);
        std::vector<Call*> calls(m_queue.begin(), m_queue.end());
        m_queue.clear();
        return calls;
    }

    void Finish(const std::vector<Call*>& calls)
    {
        {
            std::lock_guard lock(m_mutex);
            for (Call* call : calls)
                call->done = true;
        }
        m_done.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_done;
    std::deque<Call*> m_queue;
};

// One for the process, owned by the application object; made on the UI
// thread by the first window.
CallReceiver* UiReceiver()
{
    static QPointer<CallReceiver> receiver;
    if (!receiver && QCoreApplication::instance())
        receiver = new CallReceiver(QCoreApplication::instance());
    return receiver.data();
}

} // namespace

QtUiHandOff::QtUiHandOff() : m_receiver(UiReceiver()) {}

void QtUiHandOff::Run(const std::function<void()>& call) const
{
    if (!m_receiver || !QCoreApplication::instance())
        return;
    CallReceiver::Call pending{call};
    // Cannot deadlock: the UI thread never blocks on another thread without
    // dispatching events (it waits for a worker in an event loop), and the
    // application object, which owns the receiver, outlives every worker.
    static_cast<CallReceiver*>(m_receiver)->Run(pending);
}

void ServeUiUntil(const std::function<bool()>& done)
{
    if (done())
        return;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(5);
    loop.exec();
}
