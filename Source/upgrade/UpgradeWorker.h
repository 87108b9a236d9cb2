#pragma once

#include "device/TargetProtocol.h"
#include "host/DeviceHost.h"

#include <atomic>
#include <functional>
#include <string>

// What the worker upgrades: the bootloader drive and the selected image.
struct UpgradeJob {
    HostDrive drive;
    std::string filePath; // full path of the image, the source of the copy
    std::string fileName; // the image's name without folder, shown in the log
};

// How the worker reaches the window and the device. Each call runs on the
// worker's thread and returns once done.
struct WorkerPorts {
    std::function<void(const std::string&)> appendLog;
    std::function<void()> removeLastLogLine;
    std::function<void(bool)> enableCommands;
    // Does the upgraded target answer? Only a port that appeared since the
    // worker started can be its (see ProbeNewTarget).
    std::function<TargetAnswer()> probeTarget;
    // Optional: runs first in the last step, before the commands are enabled,
    // so that an Upgrade started right after finds no worker running. Not
    // called when the run was stopped: whoever stopped it waits for its end.
    std::function<void()> workerEnded;
};

enum class WorkerOutcome {
    Succeeded, // an image was copied in this run and the target answers
    Failed,    // the run wrote the failure line
    Stopped,   // stop was requested; the run ended at its next step
};

// Erases the old image, copies the new one, starts the target and, when it
// does not answer, guides the user through a power cycle. Every wait goes
// through host.Sleep; `stop` is tested before and after every wait and before
// every step that reaches the device, and once it is seen the worker returns
// without touching the device or the ports again. A copy or a deletion in
// progress is always finished first. A stop requested after the last wait
// leaves the outcome as it is but also skips the closing empty line and the
// enabling of the commands: the window is going.
//
// Each look at the drive (the erase, each copy and its check, the tests for
// README.HTM and STARTAPP.DEL) finds it again by label and README.HTM, so a
// drive that comes back at another mount point after a power cycle is
// followed (see FollowedDrive); the log names it as the job does throughout.
//
// The target is told to start (STARTAPP.DEL deleted) only when FIRMWARE.BIN
// on the drive holds exactly the image, read back from the medium; otherwise,
// and when several new devices answer so that the upgraded one is unknown,
// the run ends at once with a line saying why and the failure line.
WorkerOutcome RunUpgradeWorker(const UpgradeJob& job, const WorkerPorts& ports, DeviceHost& host,
                               const std::atomic<bool>& stop);
