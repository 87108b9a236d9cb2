#pragma once

#include <optional>
#include <string>

// Where one device of the bench is on its way. A copy tells its steps only
// through the log lines of the single upgrade, so the states follow those:
// the device's own start once the image is in place has no line and stays
// Copying until the copy's outcome.
enum class BenchState {
    Starting,        // its copy has started and told no step yet
    Resetting,       // asked to go to its bootloader
    SearchingDrive,  // its bootloader drive looked for
    Erasing,         // the old firmware being deleted from the drive
    Copying,         // the image being written and read back
    WaitingForPower, // the user asked to cycle its power
    Succeeded,
    Failed,
    NotUpgraded, // refused, skipped, interrupted or never started
};

// The state a copy's log line moves its device to; none for a line that
// tells no step.
std::optional<BenchState> BenchStateOfLog(const std::string& line);

// Where a copy's log line takes its device: the state it moves it to and
// how far along the upgrade's prescribed steps that is, in percent; each
// none where the line tells none.
struct BenchStep {
    std::optional<BenchState> state;
    std::optional<int> progress;
};
BenchStep BenchStepOfLog(const std::string& line);

// "starting", "resetting", ... "not upgraded".
const char* BenchStateName(BenchState state);
