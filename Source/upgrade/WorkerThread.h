#pragma once

#include <atomic>
#include <functional>
#include <thread>

// One upgrade worker: a thread that runs a job with a stop flag the job reads
// at its waits. The destructor asks the job to stop and joins it.
class WorkerThread {
public:
    using Job = std::function<void(const std::atomic<bool>& stop)>;

    WorkerThread() = default;
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;
    ~WorkerThread();

    // False when the thread cannot be created.
    bool Start(Job job);
    void RequestStop() { m_stop.store(true, std::memory_order_release); }
    bool Finished() const { return m_finished.load(std::memory_order_acquire); }
    void Join();

private:
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_finished{false};
    std::thread m_thread;
};
