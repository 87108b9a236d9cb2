#pragma once

#include "bench/PortSurvey.h"
#include "host/DeviceHost.h"

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class ConsoleOutput;

struct BenchRequest {
    std::string image;
    bool yes = false;
    bool terminalInput = false; // the question can be asked on standard input
    std::function<std::optional<std::string>()> readAnswer;
    std::string program;               // this program, run once per device
    std::vector<std::string> hostArgs; // --host DIR --time-scale F, passed on to each copy
    // How the copies are started and waited for: child processes of
    // `program` when not set. Both or neither are set, as a copy started by
    // one is waited for by the other (a test plays its copies there).
    StartCopy startCopy;
    std::function<void(const std::vector<ChildProcess*>& copies, int timeoutMs)> waitForCopies;
};

// `upgrade IMAGE --all`: every attached device of the image's family is
// upgraded, each by a copy of this program (`upgrade IMAGE --usb-location
// LOC --yes --json`, or --port / --drive for a device whose place on the
// USB tree is unknown or shared). Devices at a place of their own run at
// the same time; the others one after another once those have ended, each
// seeing only the drives that appear after its own reset. Where the host
// places ports but not drives, the copies at work together find no drive;
// each drive that then appeared is upgraded alone (`--drive`) and counts for
// the device whose port comes back after it. Every line a
// copy prints comes out with the device's name in front; a table of the
// outcomes ends it. `interrupted` is passed on to every copy. Returns the
// exit status (BenchExitStatus).
int RunBenchUpgrade(DeviceHost& host, const BenchRequest& request, ConsoleOutput& out,
                    const std::atomic<bool>& interrupted);
