#pragma once

#include "benchwindow/BenchSession.h"

#include <functional>
#include <string>

class DeviceHost;
class QtBenchWindow;
class QtKelUpgraderDlg;
class ModalUi;

namespace record {
class UpgradeRecorder;
} // namespace record

// The application object: start-up, the main window's loop, the end.
class UpgraderApp {
public:
    UpgraderApp(DeviceHost& host, ModalUi& ui) : m_host(host), m_ui(ui) {}

    // Shows the main window, runs the first Upgrade command before any input
    // of the user, then the window's loop until it is ended; destroys the
    // window. Always returns false, as the process has nothing more to do.
    bool InitInstance();

    // Shows the bench window instead, its copies of the console program run
    // as `settings` says, and its loop until it is closed.
    void RunBench(BenchSessionSettings settings);

    // For a host program such as the demo: told when the window exists (before
    // it is shown) and when the first Upgrade command has returned.
    std::function<void(QtKelUpgraderDlg&)> onWindowCreated;
    std::function<void(QtKelUpgraderDlg&)> onFirstCommandEnded;
    std::function<void(QtBenchWindow&)> onBenchCreated;

    // Where the window records its upgrades; none: nowhere. It outlives the
    // application object.
    record::UpgradeRecorder* recorder = nullptr;

private:
    DeviceHost& m_host;
    ModalUi& m_ui;
};
