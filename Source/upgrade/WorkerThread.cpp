#include "upgrade/WorkerThread.h"

#include <new>
#include <system_error>

WorkerThread::~WorkerThread()
{
    RequestStop();
    Join();
}

bool WorkerThread::Start(Job job)
{
    try {
        m_thread = std::thread([this, job = std::move(job)] {
            job(m_stop);
            m_finished.store(true, std::memory_order_release);
        });
    } catch (const std::system_error&) {
        return false;
    } catch (const std::bad_alloc&) {
        // Copying the job into the new thread may run out of memory as well.
        return false;
    }
    return true;
}

void WorkerThread::Join()
{
    if (m_thread.joinable())
        m_thread.join();
}
