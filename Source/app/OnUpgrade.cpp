#include "app/ChoosePort.h"
#include "app/KelUpgraderDlg.h"
#include "app/ModalUi.h"
#include "app/WindowLink.h"
#include "app/WindowPrimitives.h"
#include "device/TargetProtocol.h"
#include "upgrade/UpgradeWorker.h"
#include "upgrade/UpgradedTarget.h"

#include <filesystem>

namespace {

constexpr std::chrono::milliseconds kAfterReset{8000};

// A directory entry of that name exists (relative names against the current
// directory, which the file dialog left at the image's folder).
bool FileExists(const std::string& name)
{
    std::error_code ec;
    return !name.empty() && std::filesystem::exists(std::filesystem::symlink_status(name, ec));
}

} // namespace

void KelUpgraderDlg::OnUpgrade()
{
    EnableCommands(false);
    const PortId port = ChoosePort(Host(), Ui());
    if (m_ended)
        return; // closed while the port choice was open
    const bool ok = port.empty() ? UpgradeViaDrive() : UpgradeViaPort(port);
    if (m_ended)
        return; // the window was closed during the command: no worker starts
    if (!ok) {
        EnableCommands(true);
        return;
    }
    if (FileExists(m_fileName) && FileExists(m_filePath)) {
        if (!StartUpgradeWorker()) {
            AppendLog("Error: Cannot start the upgrade.");
            AppendLog("");
            EnableCommands(true);
        }
        return;
    }
    AppendLog("Error: Cannot access " + m_filePath + " file.");
    AppendLog("");
    EnableCommands(true);
}

// Each path ends at its next step once the window was closed, so that nothing
// reaches the device after the close; a close during the path's last dialog
// is caught by OnUpgrade before the worker would start.
bool KelUpgraderDlg::UpgradeViaPort(const PortId& port)
{
    if (m_fileName.empty() && !SelectFirmwareFile())
        return false;
    if (m_ended)
        return false;
    std::string portTrouble;
    if (!QueryTargetInfo(Host(), port, m_targetInfo, &portTrouble)) {
        if (!portTrouble.empty())
            AppendLog(portTrouble);
        ShowMessage(Ui(), "Unable to obtain version information from the target.", std::string("JtKzUpgrader Error"),
                    Mb::kIconError);
        return false;
    }
    if (!CheckFirmwareFamily(m_fileName))
        return false;
    const int answer = Ui().CompareVersions(m_fileInfo, m_targetInfo);
    RepaintNow();
    if (answer != kIdOk || m_ended)
        return false;
    AppendLog("Resetting target.");
    ResetTarget(Host(), port);
    if (!WaitServingUi(kAfterReset))
        return false;
    return FindBootloaderDrive(true);
}

bool KelUpgraderDlg::UpgradeViaDrive()
{
    AppendLog("No operational Kz/Jt devices found.");
    AppendLog("Searching for ZIRBootload drive(s).");
    if (!FindBootloaderDrive(true))
        return false;
    ShowMessage(Ui(), "Upgrading device mapped to drive " + m_bootDrive->boxName, std::string("JtKzUpgrader"), Mb::kOk);
    if (m_ended)
        return false;
    if (m_fileName.empty() && !SelectFirmwareFile()) {
        AppendLog("");
        return false;
    }
    if (m_ended)
        return false;
    ReadDriveTargetInfo(*m_bootDrive);
    if (!CheckFirmwareFamily(m_fileName)) {
        AppendLog("");
        return false;
    }
    const int answer = Ui().CompareVersions(m_fileInfo, m_targetInfo);
    RepaintNow();
    if (answer != kIdOk) {
        AppendLog("");
        return false;
    }
    AppendLog("Upgrading device mapped to drive " + m_bootDrive->logName);
    return true;
}

void KelUpgraderDlg::RepaintNow()
{
    m_window.PaintNow();
}

bool KelUpgraderDlg::StartUpgradeWorker()
{
    // The worker gets copies: nothing it reads is shared with the UI thread.
    const UpgradeJob job{*m_bootDrive, m_filePath, m_fileName};
    const std::shared_ptr<WindowLink> link = m_link;
    DeviceHost& host = Host();
    return StartWorker([this, job, link, &host](const std::atomic<bool>& stop) {
        // Taken as the worker starts: the upgraded device's port is gone
        // while it is in its bootloader, so whatever is listed now belongs to
        // other devices.
        UpgradedTarget target(host, job.drive.root);
        WorkerPorts ports;
        ports.appendLog = [&](const std::string& text) { link->AppendLog(text); };
        ports.removeLastLogLine = [&] { link->RemoveLastLogLine(); };
        ports.enableCommands = [&](bool enable) { link->EnableCommands(enable); };
        ports.probeTarget = [&] { return target.Probe(); };
        ports.workerEnded = [this] { ClearWorker(); };
        RunUpgradeWorker(job, ports, host, stop);
    });
}
