#include "app/KelUpgraderDlg.h"

#include "app/ModalUi.h"
#include "app/RecordingModalUi.h"
#include "app/WindowLink.h"
#include "app/WindowPrimitives.h"
#include "record/UpgradeRecorder.h"
#include "upgrade/WorkerThread.h"

const char* const kHelpText = "      This program updates firmware in \n"
                              "      KZ and JT series of ZIR products.\n"
                              "\n"
                              "Please be aware that KZ1 uses different \n"
                              "firmware file from the other products in \n"
                              "the family. Ensure that the correct file \n"
                              "is selected for upgrade.";

KelUpgraderDlg::KelUpgraderDlg(DeviceHost& host, ModalUi& ui, WindowPrimitives& window)
    : m_host(host), m_ui(ui),
      m_recordingUi(std::make_unique<RecordingModalUi>(ui, [this] { return m_recording.get(); })), m_window(window),
      m_uiThread(std::this_thread::get_id()), m_link(std::make_shared<WindowLink>(*this, window))
{
}

ModalUi& KelUpgraderDlg::Ui() const
{
    return *m_recordingUi;
}

KelUpgraderDlg::~KelUpgraderDlg()
{
    // Normally done by the front-end already; what is left is a worker that
    // no longer needs the window.
    m_link->Detach();
    if (m_workerThread) {
        m_workerThread->RequestStop();
        m_workerThread->Join();
    }
}

void KelUpgraderDlg::Shutdown()
{
    // A window destroyed without being closed still has to wait for its
    // worker while serving it: a worker caught in a call into the window
    // waits for this thread, so a plain join here would never return.
    m_link->Detach();
    StopWorkerServingUi();
}

void KelUpgraderDlg::RunModalLoop()
{
    if (m_ended)
        return;
    m_window.RunWindowLoop();
}

bool KelUpgraderDlg::EndWindow()
{
    if (m_ended)
        return false;
    m_ended = true;
    // The worker ends at its next wait; its calls into the window become
    // no-ops, and those already on their way are served while we wait.
    m_link->Detach();
    StopWorkerServingUi();
    return true;
}

void KelUpgraderDlg::StopWorkerServingUi()
{
    if (!m_workerThread)
        return;
    m_workerThread->RequestStop();
    if (!m_workerThread->Finished())
        m_window.ServeUntil([this] { return m_workerThread->Finished(); });
    m_workerThread->Join();
    ClearWorker(); // a stopped worker skips its last step
}

bool KelUpgraderDlg::WaitServingUi(std::chrono::milliseconds duration)
{
    return m_host.SleepServing(duration, [this] {
        m_window.ServePending();
        return !m_ended;
    });
}

bool KelUpgraderDlg::StartWorker(std::function<void(const std::atomic<bool>& stop)> job)
{
    if (WorkerRunning())
        return true;
    if (m_workerThread)
        m_workerThread->Join(); // the previous worker has passed its last step
    auto thread = std::make_unique<WorkerThread>();
    WorkerThread* const raw = thread.get();
    m_worker.store(raw, std::memory_order_release);
    if (!raw->Start(std::move(job))) {
        m_worker.store(nullptr, std::memory_order_release);
        return false;
    }
    m_workerThread = std::move(thread);
    return true;
}

void KelUpgraderDlg::OnHelp()
{
    m_ui.MessageBox(kHelpText, m_window.ProgramName(), Mb::kOk, &m_window);
}

void KelUpgraderDlg::EnableCommands(bool enable)
{
    if (!OnUiThread()) {
        m_link->EnableCommands(enable);
        return;
    }
    m_window.SetCommandsEnabled(enable);
}

void KelUpgraderDlg::AppendLog(const std::string& text)
{
    if (!OnUiThread()) {
        m_link->AppendLog(text);
        return;
    }
    // On the disk before it is shown: a crash right after leaves every line
    // the user saw in the record.
    if (m_recording)
        m_recording->Line(text);
    m_window.AddLogLine(text);
}

void KelUpgraderDlg::RemoveLastLogLine()
{
    if (!OnUiThread()) {
        m_link->RemoveLastLogLine();
        return;
    }
    if (m_recording)
        m_recording->LineRemoved();
    m_window.RemoveLogLine();
}
