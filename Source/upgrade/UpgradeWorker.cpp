#include "upgrade/UpgradeWorker.h"

#include "upgrade/DriveFiles.h"

#include <chrono>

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
        : m_job(job), m_ports(ports), m_host(host), m_stop(stop)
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
            return m_stopped ? WorkerOutcome::Stopped : Fail();
        const bool started = CopyFirmware() && ConfirmStart();
        if (m_stopped)
            return WorkerOutcome::Stopped;
        if (started)
            return Succeed();
        if (!Pause(kRecoveryPause))
            return WorkerOutcome::Stopped;
        const bool recovered = RecoverTarget();
        if (m_stopped)
            return WorkerOutcome::Stopped;
        // A target that answers without a copy of this run runs its old
        // firmware: that is no upgrade.
        if (recovered)
            return m_copied ? Succeed() : Fail();
        const bool restarted = CopyFirmware() && ConfirmStart();
        if (m_stopped)
            return WorkerOutcome::Stopped;
        return restarted ? Succeed() : Fail();
    }

    // False when the old image is still there (the error line is written)
    // or when stopped.
    bool EraseOldFirmware()
    {
        Log("Erasing old firmware");
        const FileStatus deletion = DeleteDriveFile(m_job.drive.root, kFirmwareFile);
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
        Log("Upgrade failed. Retrying.");
        if (!Pause(kCopyRetryPause))
            return false;
        return CopyOnce();
    }

    bool CopyOnce()
    {
        if (!CopyFileToDrive(m_job.filePath, m_job.drive.root, kFirmwareFile).ok())
            return false;
        m_copied = true;
        return true;
    }

    bool ConfirmStart()
    {
        DeleteDriveFile(m_job.drive.root, kStartMarker);
        if (!Pause(kStartPause))
            return false;
        return Probe();
    }

    bool RecoverTarget()
    {
        if (Probe())
            return true;
        GuidePowerCycle();
        if (m_stopped)
            return false;
        if (Probe())
            return true;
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
    // stopped.
    bool AwaitPowerRemoved()
    {
        Log("Please remove power from the device.");
        while (Exists(kDriveMarker)) {
            if (!Pause(kPowerPoll))
                return false;
            if (Probe())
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
            if (Probe() || !Exists(kDriveMarker)) {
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

    bool IsTargetBack() { return Probe() || Exists(kDriveMarker); }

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

    // Every wait of the worker; false once stop is requested, before or
    // during the wait.
    bool Pause(std::chrono::milliseconds duration)
    {
        // Waits in slices so a stop request (the window closing) is seen at once.
        if (m_host.SleepServing(duration, [this] { return !m_stop.load(std::memory_order_acquire); }))
            return true;
        m_stopped = true;
        return false;
    }

    bool Probe() { return m_ports.probeTarget(); }
    bool Exists(const char* name) const { return DriveFileExists(DriveFilePath(m_job.drive.root, name)); }
    void Log(const std::string& text) { m_ports.appendLog(text); }

    const UpgradeJob& m_job;
    const WorkerPorts& m_ports;
    DeviceHost& m_host;
    const std::atomic<bool>& m_stop;
    bool m_stopped = false; // a wait saw the stop request
    bool m_copied = false;  // an image reached the drive in this run
};

} // namespace

WorkerOutcome RunUpgradeWorker(const UpgradeJob& job, const WorkerPorts& ports, DeviceHost& host,
                               const std::atomic<bool>& stop)
{
    return UpgradeWorker(job, ports, host, stop).Run();
}
