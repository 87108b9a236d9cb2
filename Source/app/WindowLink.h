#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

class KelUpgraderDlg;
class WindowPrimitives;

// Lets any thread write the main window's log and switch its commands. A call
// from another thread returns only after the UI thread has applied it, so
// lines appear in the order written. Once the window has been detached,
// calls do nothing; a call already on its way is applied, as the window
// serves its workers' calls until they have ended. Created on the UI thread; shared by the window and its
// workers, which the window outlives (it joins them before it goes).
class WindowLink {
public:
    WindowLink(KelUpgraderDlg& window, WindowPrimitives& primitives);

    void AppendLog(const std::string& text);
    void RemoveLastLogLine();
    void EnableCommands(bool enable);

    // Called by the window as it goes (UI thread).
    void Detach();
    bool IsDetached() const { return m_detached.load(std::memory_order_acquire); }

private:
    void Apply(const std::function<void(KelUpgraderDlg&)>& change);

    KelUpgraderDlg& m_window;
    WindowPrimitives& m_primitives;
    const std::thread::id m_uiThread;
    std::atomic<bool> m_detached{false};
};
