#include "cli/ConsoleWindow.h"

#include "cli/ConsoleOutput.h"

#include <chrono>
#include <thread>
#include <vector>

namespace {

// Short enough that a worker's line appears at once and Ctrl+C is heard.
constexpr std::chrono::milliseconds kServePoll{5};

} // namespace

ConsoleWindow::ConsoleWindow(DeviceHost& host, ModalUi& ui, ConsoleOutput& out, const std::atomic<bool>& interrupted)
    : KelUpgraderDlg(host, ui, static_cast<WindowPrimitives&>(*this)), m_out(out), m_interrupted(interrupted)
{
}

ConsoleWindow::~ConsoleWindow()
{
    m_goingAway = true;
    Shutdown();
    std::vector<Call*> left;
    {
        std::lock_guard lock(m_callsMutex);
        m_gone = true;
        left.assign(m_calls.begin(), m_calls.end());
        m_calls.clear();
        for (Call* call : left)
            call->done = true;
    }
    m_callDone.notify_all();
}

UpgradeOutcome ConsoleWindow::RunUpgrade()
{
    OnUpgrade();
    ServeUntil([this] { return LastUpgrade() != UpgradeOutcome::Running; });
    return LastUpgrade();
}

void ConsoleWindow::CheckInterrupt()
{
    if (m_goingAway || m_interruptSeen || !m_interrupted.load())
        return;
    m_interruptSeen = true;
    if (WorkerRunning())
        m_out.Note("Interrupted: stopping the upgrade at its next step; a copy under way is finished first.");
    // As the close box: the command ends at its next step, a running worker
    // finishes a copy under way and stops, served meanwhile.
    EndWindow();
}

void ConsoleWindow::AddLogLine(const std::string& text)
{
    m_out.Log(text);
}

void ConsoleWindow::RemoveLogLine()
{
    m_out.RemoveLastLog();
}

void ConsoleWindow::PaintNow()
{
    CheckInterrupt();
}

void ConsoleWindow::ServePending()
{
    std::vector<Call*> calls;
    {
        std::lock_guard lock(m_callsMutex);
        calls.assign(m_calls.begin(), m_calls.end());
        m_calls.clear();
    }
    for (Call* call : calls)
        call->apply();
    if (!calls.empty()) {
        {
            std::lock_guard lock(m_callsMutex);
            for (Call* call : calls)
                call->done = true;
        }
        m_callDone.notify_all();
    }
    CheckInterrupt();
}

void ConsoleWindow::ServeUntil(const std::function<bool()>& done)
{
    for (;;) {
        ServePending();
        if (done())
            return;
        std::this_thread::sleep_for(kServePoll);
    }
}

void ConsoleWindow::RunWindowLoop()
{
    // A console has no commands to wait for: the window ends with its
    // worker, or with an interrupt.
    ServeUntil([this] { return HasEnded() || !WorkerRunning(); });
}

void ConsoleWindow::RunOnUiThread(const std::function<void()>& call)
{
    Call pending{call};
    std::unique_lock lock(m_callsMutex);
    if (m_gone)
        return;
    // The call is out of the queue before it is marked done, and this waits for that.
    // cppcheck-suppress danglingLifetime
    m_calls.push_back(&pending);
    // Cannot deadlock: the window's thread never waits for a worker without
    // serving these calls (ServeUntil), and it joins the worker before it
    // goes, marking every call still queued as done.
    m_callDone.wait(lock, [&] { return pending.done; });
}
