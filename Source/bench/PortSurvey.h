#pragma once

#include "bench/AttachedDevices.h"
#include "process/ChildProcess.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Starts a copy of this program with `arguments`; none, with `error` saying
// why, when it cannot be started.
using StartCopy =
    std::function<std::unique_ptr<ChildProcess>(const std::vector<std::string>& arguments, std::string& error)>;

// Fills in what each of `devices` tells, as ReadDeviceInfo does, in the time
// of one. A process has one serial link open at a time, and each question
// waits 100 ms for its answer: so with several ports, each is asked by a copy
// of this program (`list --port PATH --json`, then `hostArgs`), every copy
// started before any is read. Drives are read here. A device whose copy
// cannot start or tells nothing of it is asked here afterwards, as is a lone
// port, for which a copy would only cost its start.
void ReadDevicesSideBySide(DeviceHost& host, std::vector<AttachedDevice>& devices,
                           const std::vector<std::string>& hostArgs, const StartCopy& start);

// What a copy's `list --port PATH --json` output tells of the device on
// `path`; false when it lists no such device.
bool ReadListedDevice(const std::string& output, AttachedDevice& device);
