#include "upgrade/UpgradeWorker.h"

#include "upgrade/DriveFiles.h"
#include "upgrade/FollowedDrive.h"

#include <chrono>
#include <optional>
#include <string>

using namespace std::chrono_literals;

namespace {

constexpr const char* kFirmwareFile = "FIRMWARE.BIN";
constexpr const char* kStartMarker = "STARTAPP.DEL";
constexpr const char* kDriveMarker = "README.HTM";

constexpr auto kErasePoll = 100ms;
// A drive that still shows the old image after this long refuses the
// deletion (write protection); waiting longer would only keep the commands
// disabled.
constexpr int kErasePolls = 300;
constexpr auto kCopyRetryPause = 3000ms;
constexpr auto kStartPause = 8000ms;
constexpr auto kRecoveryPause = 8000ms;
constexpr auto kPowerPoll = 500ms;
constexpr auto kCountdownTick = 1000ms;
constexpr int kCountdownStart = 4;

constexpr const char* kSuccessLine = "Upgrade successful.";
constexpr const char* kFailureLine = "Upgrade failed. Please reset the device and try again.";

class UpgradeWorker {
public:
    UpgradeWorker(const UpgradeJob& job, const WorkerPorts& ports, DeviceHost& host, const std::atomic<bool>& stop)
        : m_job(job), m_ports(ports), m_host(host), m_stop(stop), m_drive(host, job.drive.root)
    {
    }

    WorkerOutcome Run()
    {
        const WorkerOutcome outcome = Upgrade();
        // The window is going: it needs no closing lines.
        if (outcome != WorkerOutcome::Stopped && !m_stop.load())
            FinishUpgrade();
        return outcome;
    }

private:
    WorkerOutcome Upgrade()
    {
        if (!EraseOldFirmware())
            return Halted() ? Halt() : Fail();
        const bool started = CopyFirmware() && ConfirmStart();
        if (Halted())
            return Halt();
        if (started)
            return Succeed();
        if (!Pause(kRecoveryPause))
            return Halt();
        const bool recovered = RecoverTarget();
        if (Halted())
            return Halt();
        // A target that answers without a copy of this run runs its old
        // firmware: that is no upgrade.
        if (recovered)
            return m_copied ? Succeed() : Fail();
        const bool restarted = CopyFirmware() && ConfirmStart();
        if (Halted())
            return Halt();
        return restarted ? Succeed() : Fail();
    }

    // False when the old image is still there (the error line is written)
    // or when halted.
    bool EraseOldFirmware()
    {
        Log("Erasing old firmware");
        if (Stopping())
            return false;
        const FileStatus deletion = DeleteDriveFile(m_drive.Root(), kFirmwareFile);
        for (int polls = 0; Exists(kFirmwareFile); ++polls) {
            if (polls == kErasePolls) {
                Log(EraseErrorLine(deletion));
                return false;
            }
            if (!Pause(kErasePoll))
                return false;
        }
        return true;
    }

    std::string EraseErrorLine(const FileStatus& deletion) const
    {
        std::string line = "Error: Cannot erase old firmware on " + m_job.drive.logName;
        if (!deletion.ok())
            line += " (" + FileErrorText(deletion.error) + ")";
        return line + ".";
    }

    bool CopyFirmware()
    {
        Log("Upgrading with " + m_job.fileName + ".");
        if (CopyOnce())
            return true;
        if (Halted())
            return false;
        Log("Upgrade failed. Retrying.");
        if (!Pause(kCopyRetryPause))
            return false;
        return CopyOnce();
    }

    bool CopyOnce()
    {
        if (Stopping())
            return false;
        if (!CopyFileToDrive(m_job.filePath, m_drive.Root(), kFirmwareFile).ok())
            return false;
        m_copied = true;
        return true;
    }

    bool ConfirmStart()
    {
        if (!ImageVerified() || Stopping())
            return false;
        DeleteDriveFile(m_drive.Root(), kStartMarker);
        if (!Pause(kStartPause))
            return false;
        return Probe();
    }

    // The device starts whatever FIRMWARE.BIN holds once STARTAPP.DEL is
    // gone: a missing, partial or foreign image must keep it in its
    // bootloader, where the user can try again.
    bool ImageVerified()
    {
        if (Stopping())
            return false;
        switch (CompareDriveFile(m_job.filePath, m_drive.Root(), kFirmwareFile)) {
        case DriveFileMatch::Same:
            return true;
        case DriveFileMatch::Different:
            Refuse(std::string("Error: ") + kFirmwareFile + " on " + m_job.drive.logName +
                   " does not match the selected file.");
            return false;
        case DriveFileMatch::NoSource:
            Refuse("Error: Cannot access " + m_job.filePath + " file.");
            return false;
        }
        return false;
    }

    bool RecoverTarget()
    {
        if (Probe())
            return true;
        if (Halted())
            return false;
        GuidePowerCycle();
        if (Halted())
            return false;
        if (Probe())
            return true;
        if (Halted())
            return false;
        if (Exists(kStartMarker))
            return ConfirmStart();
        return false;
    }

    void GuidePowerCycle()
    {
        if (!AwaitPowerRemoved())
            return;
        if (!CountDown())
            return;
        Log("Please connect power to the device again.");
        while (!IsTargetBack())
            if (!Pause(kPowerPoll))
                return;
    }

    // False when the target answered meanwhile (no countdown then) or when
    // halted.
    bool AwaitPowerRemoved()
    {
        Log("Please remove power from the device.");
        while (Exists(kDriveMarker)) {
            if (!Pause(kPowerPoll))
                return false;
            if (Probe() || Halted())
                return false;
        }
        return true;
    }

    // Shows each count in the place of one line; a tick that sees the drive
    // back without an answer warns and counts as the first of four again.
    bool CountDown()
    {
        int count = kCountdownStart;
        do {
            const bool answered = Probe();
            if (Halted())
                return false;
            if (answered || !Exists(kDriveMarker)) {
                Log("Thank you... Please wait (" + std::to_string(count) + ")");
            } else {
                Log("Please remove power from the device for at least 4 seconds.");
                count = kCountdownStart;
            }
            if (!Pause(kCountdownTick))
                return false;
            m_ports.removeLastLogLine();
            --count;
        } while (count > 0);
        return true;
    }

    bool IsTargetBack() { return Probe() || Halted() || Exists(kDriveMarker); }

    void FinishUpgrade()
    {
        if (m_ports.workerEnded)
            m_ports.workerEnded();
        Log("");
        m_ports.enableCommands(true);
    }

    WorkerOutcome Succeed()
    {
        Log(kSuccessLine);
        return WorkerOutcome::Succeeded;
    }

    WorkerOutcome Fail()
    {
        Log(kFailureLine);
        return WorkerOutcome::Failed;
    }

    // The end of a run that cannot go on: stopped, or refused with a reason.
    WorkerOutcome Halt()
    {
        if (m_stopped)
            return WorkerOutcome::Stopped;
        Log(*m_refusal);
        return Fail();
    }

    // Ends the run at its next step; the reason is logged before the failure line.
    void Refuse(std::string reason)
    {
        if (!m_refusal)
            m_refusal = std::move(reason);
    }

    bool Halted() const { return m_stopped || m_refusal.has_value(); }

    // True once stop was requested; the run then ends without reaching the
    // device again.
    bool Stopping()
    {
        if (m_stop.load(std::memory_order_acquire))
            m_stopped = true;
        return m_stopped;
    }

    // Every wait of the worker; false once the run is halted, before or
    // during the wait.
    bool Pause(std::chrono::milliseconds duration)
    {
        if (Halted())
            return false;
        // Waits in slices so a stop request (the window closing) is seen at once.
        if (m_host.SleepServing(duration, [this] { return !m_stop.load(std::memory_order_acquire); }))
            return true;
        m_stopped = true;
        return false;
    }

    bool Probe()
    {
        if (Halted() || Stopping())
            return false;
        switch (m_ports.probeTarget()) {
        case TargetAnswer::Answered:
            return true;
        case TargetAnswer::Ambiguous:
            Refuse("Error: More than one new ZIR device appeared; cannot tell which one was upgraded.");
            return false;
        case TargetAnswer::None:
            return false;
        }
        return false;
    }

    bool Exists(const char* name) { return DriveFileExists(DriveFilePath(m_drive.Root(), name)); }
    void Log(const std::string& text) { m_ports.appendLog(text); }

    const UpgradeJob& m_job;
    const WorkerPorts& m_ports;
    DeviceHost& m_host;
    const std::atomic<bool>& m_stop;
    bool m_stopped = false;               // the stop request was seen
    std::optional<std::string> m_refusal; // why the run cannot go on
    bool m_copied = false;                // an image reached the drive in this run
    // Where the drive is now; the log keeps naming it by m_job.drive.logName,
    // so the lines of one run name one drive.
    FollowedDrive m_drive;
};

} // namespace

WorkerOutcome RunUpgradeWorker(const UpgradeJob& job, const WorkerPorts& ports, DeviceHost& host,
                               const std::atomic<bool>& stop)
{
    return UpgradeWorker(job, ports, host, stop).Run();
}
