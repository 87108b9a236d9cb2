#pragma once

#include "bench/PortSurvey.h"
#include "host/DeviceHost.h"
#include "process/ChildProcess.h"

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

// `upgrade IMAGE --all` on the console: the bench room (RunBench) on this
// thread, every line a copy prints with the device's name in front, the
// room's notes on standard error, one question for all unless `yes`, and a
// table of the outcomes (a JSON object in JSON mode) at the end.
// `interrupted` is the room's stop flag. Returns the exit status
// (BenchExitStatus; kExitRefused for an image that cannot be used).
int RunBenchUpgrade(DeviceHost& host, const BenchRequest& request, ConsoleOutput& out,
                    const std::atomic<bool>& interrupted);
