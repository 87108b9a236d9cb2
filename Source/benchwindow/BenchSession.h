#pragma once

#include "bench/BenchRoom.h"
#include "benchwindow/BenchTable.h"
#include "benchwindow/BenchView.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

class DeviceHost;
class ModalUi;

struct BenchSessionSettings {
    std::string program;               // the console program, run once per device
    std::vector<std::string> hostArgs; // passed on to each copy
    // How often the devices are listed while no upgrade runs.
    std::chrono::milliseconds listPause{1000};
    // As BenchSettings: a test plays its copies there.
    StartCopy startCopy;
    std::function<void(const std::vector<ChildProcess*>& copies, int timeoutMs)> waitForCopies;
    std::chrono::milliseconds stopGrace{60000};
};

inline constexpr const char* kBenchCaption = "JtKzUpgrader Bench";

// The bench window's commands and its worker: the devices listed while
// idle, and the bench run for the checked rows. The window's thread calls
// every member; the worker reaches the window only through
// BenchView::RunOnUiThread, and never waits on a device or a copy from the
// window's thread.
class BenchSession {
public:
    BenchSession(DeviceHost& host, ModalUi& ui, BenchView& view, BenchSessionSettings settings);
    // Stops the worker; the window must still serve its hand-offs.
    ~BenchSession();
    BenchSession(const BenchSession&) = delete;
    BenchSession& operator=(const BenchSession&) = delete;

    // Starts listing the devices.
    void Start();

    const BenchTable& Table() const { return m_table; }

    // Commands.
    bool CanChooseImage() const { return !m_table.Running(); }
    bool CanUpgrade() const { return !m_table.Running() && m_table.Image() && m_table.CheckedCount() > 0; }
    bool CanStop() const { return m_table.Running() && !m_stop.load(); }

    void ChooseImage();
    // As ChooseImage with the file already chosen; false when refused.
    bool UseImage(const std::string& path);
    void SetChecked(std::size_t row, bool checked);
    void Upgrade();
    void Stop();
    // Whether the window may close now: while copies run it asks first,
    // then stops them and waits, serving the window.
    bool Close();
    // Ends the worker, serving the window meanwhile.
    void Shutdown();

private:
    class Observer;
    enum class Request { None, Run, Quit };

    void Work();
    Request Wait();
    void ListDevices();
    void RunTheBench();
    void Apply(const std::function<void()>& call);

    DeviceHost& m_host;
    ModalUi& m_ui;
    BenchView& m_view;
    const BenchSessionSettings m_settings;
    BenchTable m_table; // the window's thread's alone

    std::mutex m_mutex;
    std::condition_variable m_wake;
    Request m_request = Request::None;
    std::string m_runImage;            // what Upgrade handed the worker
    std::set<std::string> m_runChosen; // the paths of the checked rows
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_workerDone{false};
    struct Known {
        AttachedDevice device;
        int asked = 0;
    };
    std::vector<Known> m_known; // the worker's: devices asked already
    std::thread m_worker;
};
