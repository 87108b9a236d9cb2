#include "bench/BenchState.h"

#include <array>
#include <string_view>
#include <utility>

namespace {

// The single upgrade's lines that begin a step, by how they begin (some
// name a drive or a file after it).
constexpr std::array<std::pair<std::string_view, BenchState>, 10> kSteps{{
    {"Resetting target.", BenchState::Resetting},
    {"Searching for ZIRBootload drive", BenchState::SearchingDrive},
    {"ZIRBootload not found.", BenchState::SearchingDrive},
    {"ZIRBootload found at ", BenchState::SearchingDrive},
    {"Erasing old firmware", BenchState::Erasing},
    {"Upgrading with ", BenchState::Copying},
    {"Upgrade failed. Retrying.", BenchState::Copying},
    {"Please remove power from the device", BenchState::WaitingForPower},
    {"Thank you... Please wait", BenchState::WaitingForPower},
    {"Please connect power to the device again.", BenchState::WaitingForPower},
}};

} // namespace

std::optional<BenchState> BenchStateOfLog(const std::string& line)
{
    for (const auto& [start, state] : kSteps)
        if (line.starts_with(start))
            return state;
    return std::nullopt;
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
    case BenchState::NotUpgraded:
        break;
    }
    return "not upgraded";
}
