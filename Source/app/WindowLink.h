#pragma once

#include <QPointer>

#include <atomic>
#include <functional>
#include <string>

class KelUpgraderDlg;
class QObject;
class QThread;

// Lets any thread write the main window's log and switch its commands. A call
// from another thread returns only after the UI thread has applied it, so
// lines appear in the order written. Once the window is gone, calls do
// nothing. Created on the UI thread; shared by the window and its workers.
class WindowLink {
public:
    explicit WindowLink(KelUpgraderDlg* window);

    void AppendLog(const std::string& text);
    void RemoveLastLogLine();
    void EnableCommands(bool enable);

    // Called by the window as it goes (UI thread).
    void Detach();
    bool IsDetached() const { return m_detached.load(std::memory_order_acquire); }

private:
    void Apply(const std::function<void(KelUpgraderDlg&)>& change);

    QPointer<KelUpgraderDlg> m_window; // read and written on the UI thread only
    QThread* const m_uiThread;
    QObject* const m_receiver; // takes the calls of other threads on the UI thread
    std::atomic<bool> m_detached{false};
};
