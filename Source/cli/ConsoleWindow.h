#pragma once

#include "app/KelUpgraderDlg.h"
#include "app/WindowPrimitives.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

class ConsoleOutput;

// The main window on a terminal: each log line is printed as it is added,
// the worker's hand-off is served on the thread that made the window
// whenever that thread waits, and an interrupt ends the window as its close
// box would. One per device: nothing in it belongs to the process.
class ConsoleWindow final : public WindowPrimitives, public KelUpgraderDlg {
public:
    // `interrupted` is polled whenever the window serves.
    ConsoleWindow(DeviceHost& host, ModalUi& ui, ConsoleOutput& out, const std::atomic<bool>& interrupted);
    ~ConsoleWindow() override;

    // Runs the Upgrade command and serves its worker until it has ended;
    // how it ended.
    UpgradeOutcome RunUpgrade();
    // An interrupt ended the window.
    bool WasInterrupted() const { return m_interruptSeen; }

    void AddLogLine(const std::string& text) override;
    void RemoveLogLine() override;
    void SetCommandsEnabled(bool) override {}
    void PaintNow() override;
    void ServePending() override;
    void ServeUntil(const std::function<bool()>& done) override;
    void RunWindowLoop() override;
    void RunOnUiThread(const std::function<void()>& call) override;
    std::string ProgramName() const override { return "JtKzUpgrader"; }

private:
    struct Call {
        const std::function<void()>& apply;
        bool done = false;
    };

    void CheckInterrupt();

    ConsoleOutput& m_out;
    const std::atomic<bool>& m_interrupted;
    bool m_interruptSeen = false;
    bool m_goingAway = false; // the destructor stops the worker itself

    std::mutex m_callsMutex;
    std::condition_variable m_callDone;
    std::deque<Call*> m_calls;
    bool m_gone = false; // no call is applied any more
};
