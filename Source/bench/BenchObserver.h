#pragma once

#include "bench/AttachedDevices.h"
#include "bench/BenchOutcome.h"
#include "bench/BenchState.h"
#include "firmware/VersionInfo.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// One device as the survey found it; `index` names it in every later call,
// in the survey's order.
struct BenchDevice {
    std::size_t index = 0;
    AttachedDevice device;
    bool planned = false; // of the image's family, or unknown: to be upgraded
    std::string location; // its own place on the USB tree; empty: upgraded alone
};

// Whose copy a line or a note is of: a device of the survey, or a
// bootloader drive that no device is known to own yet (device none).
struct BenchSource {
    std::string name;
    std::optional<std::size_t> device;
};

// A line a copy printed, as the single upgrade meant it.
struct CopyLine {
    enum class Kind {
        Log,   // a line of the progress log
        Box,   // a message box; `caption` is its title
        Text,  // a line of standard output that is no JSON of the program's
        Error, // a line of its standard error
    };
    Kind kind = Kind::Log;
    std::string text;
    std::string caption;
};

// What the bench tells as it goes. Every call comes from the thread that
// runs RunBench, in the order of the events; none waits for anything but
// the observer itself. A window's observer waits until its UI thread has
// applied each call, so the bench goes on only with what the window shows:
// that thread must serve those calls whenever it waits for the bench.
class BenchObserver {
public:
    virtual ~BenchObserver() = default;

    // The image cannot be used: nothing else happens but an empty Summary.
    virtual void ImageRefused(const std::string& text) = 0;
    // Each device once the survey has asked them all, in the survey's order.
    virtual void DeviceFound(const BenchDevice& device, const VersionInfo& image) = 0;
    // The one question before any device is changed; `planned` devices would
    // be upgraded. Asked only when there is one at least.
    virtual bool Confirm(std::size_t planned) = 0;
    // Of the whole bench: why nothing is done, or how it is done.
    virtual void BenchNote(const std::string& text) = 0;
    // Of one copy's device or drive: why it did not start or ended without
    // an outcome, or whose drive it was.
    virtual void DeviceNote(const BenchSource& source, const std::string& text) = 0;
    virtual void Line(const BenchSource& source, const CopyLine& line) = 0;
    // A device moved on its way; its last state is one of the outcomes'.
    virtual void StateChanged(std::size_t device, BenchState state) = 0;
    // Once per device, when nothing more will change its result.
    virtual void Outcome(std::size_t device, const BenchResult& result) = 0;
    // Last: every device's result in the survey's order.
    virtual void Summary(const std::vector<BenchResult>& results) = 0;
};
