#pragma once

#include "host/DeviceHost.h"

#include <atomic>
#include <functional>
#include <optional>
#include <string>

class ConsoleOutput;

namespace record {
class UpgradeRecorder;
} // namespace record

struct UpgradeRequest {
    std::string image;
    std::optional<std::string> port; // --port
    std::optional<std::string> drive;
    bool yes = false;
    bool terminalInput = false; // the question can be asked on standard input
    std::function<std::optional<std::string>()> readAnswer;
    record::UpgradeRecorder* recorder = nullptr; // where the upgrade is recorded, if anywhere
};

// `upgrade`: chooses the device on `host`, runs the window program's Upgrade
// command and its worker for it on a console window, and reports how it
// ended; the exit status. `interrupted` stops it as closing the window would.
int RunUpgradeCommand(DeviceHost& host, const UpgradeRequest& request, ConsoleOutput& out,
                      const std::atomic<bool>& interrupted);
