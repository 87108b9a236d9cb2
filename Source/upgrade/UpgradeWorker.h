#pragma once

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
    std::function<bool()> probeTarget; // does the target answer on the first listed port
    // Optional: runs first in the last step, before the commands are enabled,
    // so that an Upgrade started right after finds no worker running. Not
    // called when the run was stopped: whoever stopped it waits for its end.
    std::function<void()> workerEnded;
};

enum class WorkerOutcome {
    Succeeded, // an image was copied in this run and the target answers
    Failed,    // the run wrote the failure line
    Stopped,   // stop was requested; the run ended at a wait
};

// Erases the old image, copies the new one, starts the target and, when it
// does not answer, guides the user through a power cycle. Every wait goes
// through host.Sleep; `stop` is tested before and after every wait, and once it
// is seen the worker returns at once without touching the ports again. A copy
// or a deletion in progress is always finished first. A stop requested after
// the last wait leaves the outcome as it is but also skips the closing empty
// line and the enabling of the commands: the window is going.
WorkerOutcome RunUpgradeWorker(const UpgradeJob& job, const WorkerPorts& ports, DeviceHost& host,
                               const std::atomic<bool>& stop);
