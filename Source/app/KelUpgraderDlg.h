#pragma once

#include "app/UpgradeOutcome.h"
#include "firmware/VersionInfo.h"
#include "host/DeviceHost.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

class ModalUi;
class RecordingModalUi;
class WindowLink;
class WindowPrimitives;
class WorkerThread;

namespace record {
class CommandRecording;
class UpgradeRecorder;
} // namespace record

// The main window's state and operations: the progress log, the four
// commands, and what the upgrade steps share. The window itself is the
// front-end's; it reaches it only through `window`.
class KelUpgraderDlg {
public:
    KelUpgraderDlg(DeviceHost& host, ModalUi& ui, WindowPrimitives& window);
    // A front-end calls Shutdown() in its own destructor, while its window
    // can still serve a worker's calls.
    virtual ~KelUpgraderDlg();
    KelUpgraderDlg(const KelUpgraderDlg&) = delete;
    KelUpgraderDlg& operator=(const KelUpgraderDlg&) = delete;

    // Runs until Exit, Escape or the close box; returns at once when the
    // window was already ended (for instance during the first command).
    void RunModalLoop();

    void OnUpgrade();
    void OnOpen();
    void OnHelp();
    void EnableCommands(bool enable);

    // Progress log; from another thread go through Link().
    void AppendLog(const std::string& text);
    void RemoveLastLogLine();

    const std::shared_ptr<WindowLink>& Link() const { return m_link; }
    DeviceHost& Host() const { return m_host; }
    // Every dialog of a command: the boxes it shows are recorded with it.
    ModalUi& Ui() const;

    // Where each Upgrade command that reaches a device is recorded, from
    // its start to its outcome; none: nowhere. The recorder outlives the
    // window. Set before the first command.
    void SetRecorder(record::UpgradeRecorder* recorder) { m_recorder = recorder; }
    bool HasEnded() const { return m_ended; }

    // Waits on the UI thread while the window keeps painting and its close
    // box works; false when the window was ended meanwhile.
    bool WaitServingUi(std::chrono::milliseconds duration);

    // Runs `job` on the upgrade worker unless one runs already (then nothing
    // happens and true is returned); false when no thread could be started.
    bool StartWorker(std::function<void(const std::atomic<bool>& stop)> job);
    bool WorkerRunning() const { return m_worker.load(std::memory_order_acquire) != nullptr; }
    // How the last Upgrade command ended; Running until its worker has
    // written its last line. Any thread.
    UpgradeOutcome LastUpgrade() const;
    // The worker's last step: it no longer counts as running.
    void ClearWorker() { m_worker.store(nullptr, std::memory_order_release); }

    // Firmware image and bootloader drive.
    bool SelectFirmwareFile();
    void LoadFileInfo();
    bool CheckFirmwareFamily(const std::string& name);
    void ReadDriveTargetInfo(const HostDrive& drive);
    bool FindBootloaderDrive(bool retryAllowed);

    // The Upgrade command's two paths.
    bool UpgradeViaPort(const PortId& port, const std::string& portName);
    bool UpgradeViaDrive();

    std::string m_fileName;
    std::string m_filePath;
    VersionInfo m_fileInfo;
    VersionInfo m_targetInfo;
    std::optional<HostDrive> m_bootDrive;
    std::atomic<WorkerThread*> m_worker{nullptr}; // set while a worker runs

protected:
    // The window is being ended (Exit, Escape, the close box): stops the
    // worker while serving it. False when it had been ended before.
    bool EndWindow();
    // The window goes without being ended first, or after it was.
    void Shutdown();

private:
    bool OnUiThread() const { return std::this_thread::get_id() == m_uiThread; }
    void StopWorkerServingUi();
    bool StartUpgradeWorker();
    void RepaintNow();
    // Records how the current command ends; always false, so that a path
    // can end with it.
    bool EndCommand(UpgradeOutcome outcome);
    // A worker's record, dropped when another command has begun since.
    void RecordWorkerOutcome(unsigned command, UpgradeOutcome outcome);

    // The command's entry in the record of upgrades (RecordCommand.cpp):
    // begun once the command has reached a device by its port, or as the
    // drive path starts; told what is learnt on the way.
    void BeginRecording(const PortId& port, const std::string& portName);
    void RecordDrive(const HostDrive& drive);
    void RecordImage();
    void RecordTarget();
    void FinishRecording(UpgradeOutcome outcome);
    DeviceHost& m_host;
    ModalUi& m_ui;
    std::unique_ptr<RecordingModalUi> m_recordingUi;
    WindowPrimitives& m_window;
    const std::thread::id m_uiThread;
    std::shared_ptr<WindowLink> m_link;
    std::unique_ptr<WorkerThread> m_workerThread; // owns the thread m_worker names
    bool m_ended = false;
    // The worker records its outcome after its last line, when the commands
    // are enabled again, so a new command may have begun by then: each
    // command has a number, and only the current one's record is kept.
    mutable std::mutex m_outcomeMutex;
    unsigned m_command = 0;
    UpgradeOutcome m_outcome = UpgradeOutcome::None;
    record::UpgradeRecorder* m_recorder = nullptr;
    // The current command's entry (UI thread); its worker holds it too.
    std::shared_ptr<record::CommandRecording> m_recording;
};

// The seven lines the Help command shows.
extern const char* const kHelpText;
