/*
 * Maps an upgrade's outcome to the process exit status and to the word JSON output uses for it.
 */
#include "cli/ExitStatus.h"

int ExitStatusOf(UpgradeOutcome outcome)
{
    switch (outcome) {
    case UpgradeOutcome::Succeeded:
        return kExitUpgraded;
    case UpgradeOutcome::Refused:
        return kExitRefused;
    case UpgradeOutcome::NoDevice:
        return kExitNoDevice;
    // An upgrade left in any of these four states counts as failed, even None, where none was
    // started.
    case UpgradeOutcome::None:
    case UpgradeOutcome::Running:
    case UpgradeOutcome::Failed:
    case UpgradeOutcome::Stopped:
        break;
    }
    return kExitFailed;
}

const char* OutcomeName(UpgradeOutcome outcome)
{
    switch (outcome) {
    case UpgradeOutcome::None:
        return "none";
    case UpgradeOutcome::Running:
        return "running";
    case UpgradeOutcome::NoDevice:
        return "no-device";
    case UpgradeOutcome::Refused:
        return "refused";
    case UpgradeOutcome::Failed:
        return "failed";
    case UpgradeOutcome::Succeeded:
        return "succeeded";
    case UpgradeOutcome::Stopped:
        return "interrupted";
    }
    // Reached only by a value outside the enumerators, which ExitStatusOf also treats as failed.
    return "failed";
}
