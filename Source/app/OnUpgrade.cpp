#include "app/ChoosePort.h"
#include "app/KelUpgraderDlg.h"
#include "app/ModalUi.h"
#include "app/WindowLink.h"
#include "app/WindowPrimitives.h"
#include "device/TargetProtocol.h"
#include "host/TextConversion.h"
#include "record/UpgradeRecorder.h"
#include "upgrade/UpgradeWorker.h"
#include "upgrade/UpgradedTarget.h"

#include <filesystem>
#include <mutex>

namespace {

constexpr std::chrono::milliseconds kAfterReset{8000};

// A directory entry of that name exists (relative names against the current
// directory, which the file dialog left at the image's folder).
bool FileExists(const std::string& name)
{
    std::error_code ec;
    return !name.empty() && std::filesystem::exists(std::filesystem::symlink_status(PathFromUtf8(name), ec));
}

UpgradeOutcome ToUpgradeOutcome(WorkerOutcome outcome)
{
    switch (outcome) {
    case WorkerOutcome::Succeeded:
        return UpgradeOutcome::Succeeded;
    case WorkerOutcome::Failed:
        return UpgradeOutcome::Failed;
    case WorkerOutcome::Stopped:
        return UpgradeOutcome::Stopped;
    }
    return UpgradeOutcome::Failed;
}

} // namespace

void KelUpgraderDlg::OnUpgrade()
{
    {
        std::lock_guard lock(m_outcomeMutex);
        ++m_command;
        m_outcome = UpgradeOutcome::Running;
    }
    EnableCommands(false);
    // The previous command's entry is finished, or its worker holds it.
    m_recording.reset();
    std::string portName;
    const PortId port = ChoosePort(Host(), Ui(), &portName);
    if (m_ended) {
        EndCommand(UpgradeOutcome::Stopped); // closed while the port choice was open
        return;
    }
    const bool ok = port.empty() ? UpgradeViaDrive() : UpgradeViaPort(port, portName);
    if (m_ended) {
        // The window was closed during the command: no worker starts,
        // whatever the path had decided.
        EndCommand(UpgradeOutcome::Stopped);
        return;
    }
    if (!ok) {
        EnableCommands(true);
        return;
    }
    if (FileExists(m_fileName) && FileExists(m_filePath)) {
        if (!StartUpgradeWorker()) {
            AppendLog("Error: Cannot start the upgrade.");
            AppendLog("");
            EndCommand(UpgradeOutcome::Failed);
            EnableCommands(true);
        }
        return;
    }
    AppendLog("Error: Cannot access " + m_filePath + " file.");
    AppendLog("");
    EndCommand(UpgradeOutcome::Failed);
    EnableCommands(true);
}

// Each path ends at its next step once the window was closed, so that nothing
// reaches the device after the close; a close during the path's last dialog
// is caught by OnUpgrade before the worker would start.
bool KelUpgraderDlg::UpgradeViaPort(const PortId& port, const std::string& portName)
{
    if (m_fileName.empty() && !SelectFirmwareFile())
        return EndCommand(UpgradeOutcome::Refused);
    if (m_ended)
        return false;
    // The device is reached from here on: the entry is on the disk before
    // anything is asked of it.
    BeginRecording(port, portName);
    RecordImage();
    std::string portTrouble;
    if (!QueryTargetInfo(Host(), port, m_targetInfo, &portTrouble)) {
        if (!portTrouble.empty())
            AppendLog(portTrouble);
        ShowMessage(Ui(), "Unable to obtain version information from the target.", std::string("JtKzUpgrader Error"),
                    Mb::kIconError);
        return EndCommand(UpgradeOutcome::Failed);
    }
    RecordTarget();
    if (!CheckFirmwareFamily(m_fileName))
        return EndCommand(UpgradeOutcome::Refused);
    const int answer = Ui().CompareVersions(m_fileInfo, m_targetInfo);
    RepaintNow();
    if (answer != kIdOk || m_ended)
        return EndCommand(UpgradeOutcome::Refused);
    AppendLog("Resetting target.");
    ResetTarget(Host(), port);
    if (!WaitServingUi(kAfterReset))
        return false;
    // The device left its application with the reset: a drive that does not
    // come is a failure, not a device that was never there.
    return FindBootloaderDrive(true) || EndCommand(UpgradeOutcome::Failed);
}

bool KelUpgraderDlg::UpgradeViaDrive()
{
    BeginRecording({}, {});
    AppendLog("No operational Kz/Jt devices found.");
    AppendLog("Searching for ZIRBootload drive(s).");
    if (!FindBootloaderDrive(true))
        return EndCommand(UpgradeOutcome::NoDevice);
    ShowMessage(Ui(), "Upgrading device mapped to drive " + m_bootDrive->boxName, std::string("JtKzUpgrader"), Mb::kOk);
    if (m_ended)
        return false;
    if (m_fileName.empty() && !SelectFirmwareFile()) {
        AppendLog("");
        return EndCommand(UpgradeOutcome::Refused);
    }
    if (m_ended)
        return false;
    RecordImage();
    ReadDriveTargetInfo(*m_bootDrive);
    RecordTarget();
    if (!CheckFirmwareFamily(m_fileName)) {
        AppendLog("");
        return EndCommand(UpgradeOutcome::Refused);
    }
    const int answer = Ui().CompareVersions(m_fileInfo, m_targetInfo);
    RepaintNow();
    if (m_ended)
        return false; // closed during the comparison: no upgrade is announced
    if (answer != kIdOk) {
        AppendLog("");
        return EndCommand(UpgradeOutcome::Refused);
    }
    AppendLog("Upgrading device mapped to drive " + m_bootDrive->logName);
    return true;
}

void KelUpgraderDlg::RepaintNow()
{
    m_window.PaintNow();
}

UpgradeOutcome KelUpgraderDlg::LastUpgrade() const
{
    std::lock_guard lock(m_outcomeMutex);
    return m_outcome;
}

bool KelUpgraderDlg::EndCommand(UpgradeOutcome outcome)
{
    // A path that ends once the window was closed ends because of it, even
    // one that had its own reason: OnUpgrade then ends the command as
    // stopped, and the record, which keeps the first outcome, must agree.
    if (m_ended)
        outcome = UpgradeOutcome::Stopped;
    FinishRecording(outcome);
    std::lock_guard lock(m_outcomeMutex);
    m_outcome = outcome;
    return false;
}

void KelUpgraderDlg::RecordWorkerOutcome(unsigned command, UpgradeOutcome outcome)
{
    std::lock_guard lock(m_outcomeMutex);
    if (command == m_command)
        m_outcome = outcome;
}

bool KelUpgraderDlg::StartUpgradeWorker()
{
    // The worker gets copies: nothing it reads is shared with the UI thread.
    const UpgradeJob job{*m_bootDrive, m_filePath, m_fileName};
    const std::shared_ptr<WindowLink> link = m_link;
    const std::shared_ptr<record::CommandRecording> recording = m_recording;
    DeviceHost& host = Host();
    unsigned command = 0;
    {
        std::lock_guard lock(m_outcomeMutex);
        command = m_command;
    }
    return StartWorker([this, job, link, recording, &host, command](const std::atomic<bool>& stop) {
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
        // Recorded after the worker's last line, so that whoever waits for
        // the outcome has seen every line, and has it in the record too.
        const UpgradeOutcome outcome = ToUpgradeOutcome(RunUpgradeWorker(job, ports, host, stop));
        if (recording)
            recording->Finish(RecordedOutcomeWord(outcome));
        RecordWorkerOutcome(command, outcome);
    });
}
