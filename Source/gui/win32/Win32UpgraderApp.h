#pragma once

#include <functional>

struct BenchSessionSettings;
class Win32BenchWindow;

class DeviceHost;
class ModalUi;

namespace record {
class UpgradeRecorder;
} // namespace record
class Win32KelUpgraderDlg;

// The application object on Windows: start-up, the main window's loop, the
// end.
class Win32UpgraderApp {
public:
    Win32UpgraderApp(DeviceHost& host, ModalUi& ui) : m_host(host), m_ui(ui) {}

    // Shows the main window at the top left of the work area, runs the first
    // Upgrade command before any input of the user, then the window's loop
    // until it is ended; destroys the window. False when the window could not
    // be made.
    bool InitInstance();

    // Instead of the main window: the bench window at the top left of the
    // work area, listing the devices, until it is closed. False when the
    // window could not be made.
    bool RunBench(BenchSessionSettings settings);

    // For a host program such as a scripted run: told when the window exists
    // (before it is shown) and when the first Upgrade command has returned.
    std::function<void(Win32KelUpgraderDlg&)> onWindowCreated;
    std::function<void(Win32KelUpgraderDlg&)> onFirstCommandEnded;
    std::function<void(Win32BenchWindow&)> onBenchCreated;

    // Where the window records its upgrades; none: nowhere. It outlives the
    // application object.
    record::UpgradeRecorder* recorder = nullptr;

private:
    DeviceHost& m_host;
    ModalUi& m_ui;
};
