/*
 * Turns the upgrade's log lines into a state and a percentage, by comparing how each line begins
 * with a fixed table, and gives states their display names. Nothing is remembered between lines,
 * so the same line gives the same step whatever came before it.
 */
#include "bench/BenchState.h"

#include <array>
#include <optional>
#include <string_view>

namespace {

// The single upgrade's lines that begin a step, by how they begin (some
// name a drive or a file after it), with how far along its steps each
// takes the device: a countdown's lines each a little further.
struct StepLine {
    std::string_view start;
    std::optional<BenchState> state;
    std::optional<int> progress;
};

// The first match wins, so the numbered "Please wait (4)" to "(1)" entries must stand before the
// bare "Please wait", which is a prefix of them all and would otherwise hide their 75 to 90
// percent. A retry gives Copying but no percentage, and "Upgrade successful." gives 100 but no
// state.
constexpr std::array<StepLine, 15> kSteps{{
    {"Resetting target.", BenchState::Resetting, 10},
    {"Searching for ZIRBootload drive", BenchState::SearchingDrive, 20},
    {"ZIRBootload not found.", BenchState::SearchingDrive, 20},
    {"ZIRBootload found at ", BenchState::SearchingDrive, 30},
    {"Erasing old firmware", BenchState::Erasing, 40},
    {"Upgrading with ", BenchState::Copying, 55},
    {"Upgrade failed. Retrying.", BenchState::Copying, std::nullopt},
    {"Please remove power from the device", BenchState::WaitingForPower, 70},
    {"Thank you... Please wait (4)", BenchState::WaitingForPower, 75},
    {"Thank you... Please wait (3)", BenchState::WaitingForPower, 80},
    {"Thank you... Please wait (2)", BenchState::WaitingForPower, 85},
    {"Thank you... Please wait (1)", BenchState::WaitingForPower, 90},
    {"Thank you... Please wait", BenchState::WaitingForPower, std::nullopt},
    {"Please connect power to the device again.", BenchState::WaitingForPower, 95},
    {"Upgrade successful.", std::nullopt, 100},
}};

} // namespace

// The match is case-sensitive and starts at the first character: "Upgrading with a.bin" gives
// Copying and 55, while the same text after a space gives neither.
BenchStep BenchStepOfLog(const std::string& line)
{
    for (const StepLine& step : kSteps)
        if (line.starts_with(step.start))
            return {step.state, step.progress};
    return {};
}

std::optional<BenchState> BenchStateOfLog(const std::string& line)
{
    return BenchStepOfLog(line).state;
}

const char* BenchStateName(BenchState state)
{
    switch (state) {
    case BenchState::Starting:
        return "starting";
    case BenchState::Resetting:
        return "resetting";
    case BenchState::SearchingDrive:
        return "searching the drive";
    case BenchState::Erasing:
        return "erasing";
    case BenchState::Copying:
        return "copying";
    case BenchState::WaitingForPower:
        return "waiting for power";
    case BenchState::Succeeded:
        return "succeeded";
    case BenchState::Failed:
        return "failed";
    // Leaves the switch for the return below, which also serves a value outside the enum.
    case BenchState::NotUpgraded:
        break;
    }
    return "not upgraded";
}
