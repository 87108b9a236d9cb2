#pragma once

#include "bench/BenchObserver.h"
#include "bench/BenchOutcome.h"
#include "bench/PortSurvey.h"
#include "host/DeviceHost.h"
#include "process/ChildProcess.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

struct BenchSettings {
    std::string image;
    std::string program;               // the console program, run once per device
    std::vector<std::string> hostArgs; // --host DIR --time-scale F, passed on to each copy
    // How the copies are started and waited for: child processes of
    // `program` when not set. Both or neither are set, as a copy started by
    // one is waited for by the other (a test plays its copies there).
    StartCopy startCopy;
    std::function<void(const std::vector<ChildProcess*>& copies, int timeoutMs)> waitForCopies;
    // How long a copy may take to end once asked to stop; then it is killed,
    // a failure of its device.
    std::chrono::milliseconds stopGrace{60000};
    // When set, a device of the image's family is upgraded only if this
    // takes it (by the device and its place on the USB tree, before places
    // shared by several devices are dropped); the others are NotChosen.
    std::function<bool(const AttachedDevice& device, const std::string& location)> chosen;
    // Devices a window has already asked: one listed again by the same path,
    // name and reach that answered then is not asked again, as each copy
    // asks its own device anew before it changes anything.
    std::vector<AttachedDevice> known;
};

struct BenchReport {
    bool imageRefused = false;
    std::vector<BenchResult> results; // in the survey's order
};

// Every attached device of the image's family is upgraded, each by a copy
// of the console program (`upgrade IMAGE --usb-location LOC --yes --json`,
// or --port / --drive for a device whose place on the USB tree is unknown
// or shared). Devices at a place of their own run at the same time; the
// others one after another once those have ended, each seeing only the
// drives that appear after its own reset. Where the host places ports but
// not drives, the copies at work together find no drive; each drive that
// then appeared is upgraded alone (`--drive`) and counts for the device
// whose port comes back after it.
//
// Blocks until the bench is done: run it on a worker thread, never on a
// UI thread. It has no thread of its own and calls `observer` only from
// the calling one. `stop` is read between every wait of at most 50 ms: once
// set, no copy starts, the running ones are asked to stop and waited for
// (killed after `stopGrace`), and the devices not upgraded are interrupted.
BenchReport RunBench(DeviceHost& host, const BenchSettings& settings, BenchObserver& observer,
                     const std::atomic<bool>& stop);
