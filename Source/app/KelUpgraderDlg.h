#pragma once

#include "firmware/VersionInfo.h"
#include "host/DeviceHost.h"

#include <QDialog>

#include <atomic>
#include <chrono>

#include <memory>
#include <optional>
#include <string>

class ModalUi;
class QListWidget;
class WindowLink;
class WorkerThread;

// The main window: the progress log, the four commands, and the state the
// upgrade steps share.
class KelUpgraderDlg : public QDialog {
    Q_OBJECT

public:
    KelUpgraderDlg(DeviceHost& host, ModalUi& ui, QWidget* parent = nullptr);
    ~KelUpgraderDlg() override;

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
    ModalUi& Ui() const { return m_ui; }
    bool HasEnded() const { return m_ended; }

    // Waits on the UI thread while the window keeps painting and its close
    // box works; false when the window was ended meanwhile.
    bool WaitServingUi(std::chrono::milliseconds duration);

    // Runs `job` on the upgrade worker unless one runs already (then nothing
    // happens and true is returned); false when no thread could be started.
    bool StartWorker(std::function<void(const std::atomic<bool>& stop)> job);
    bool WorkerRunning() const { return m_worker.load(std::memory_order_acquire) != nullptr; }
    // The worker's last step: it no longer counts as running.
    void ClearWorker() { m_worker.store(nullptr, std::memory_order_release); }

    // Firmware image and bootloader drive (Source/firmware, Source/upgrade).
    bool SelectFirmwareFile();
    void LoadFileInfo();
    bool CheckFirmwareFamily(const std::string& name);
    void ReadDriveTargetInfo(const HostDrive& drive);
    bool FindBootloaderDrive(bool retryAllowed);

    // The Upgrade command's two paths (Source/upgrade).
    bool UpgradeViaPort(const PortId& port);
    bool UpgradeViaDrive();

    std::string m_fileName;
    std::string m_filePath;
    VersionInfo m_fileInfo;
    VersionInfo m_targetInfo;
    std::optional<HostDrive> m_bootDrive;
    std::atomic<WorkerThread*> m_worker{nullptr}; // set while a worker runs

signals:
    // For observers such as the demo's event printer.
    void LogLineAdded(const QString& text);
    void LogLineRemoved();

protected:
    void done(int result) override;

private:
    void OnInitDialog();
    QListWidget* Log() const;

    DeviceHost& m_host;
    ModalUi& m_ui;
    void StopWorkerServingUi();
    bool StartUpgradeWorker();
    void RepaintNow();

    std::shared_ptr<WindowLink> m_link;
    std::unique_ptr<WorkerThread> m_workerThread; // owns the thread m_worker names
    bool m_ended = false;
};

// The seven lines the Help command shows.
extern const char* const kHelpText;
