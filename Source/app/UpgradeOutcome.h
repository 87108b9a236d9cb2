#pragma once

// How an Upgrade command ended, for a front-end that reports it by more than
// its log (the console program's exit status). Decided where the command and
// its worker decide, never read back from the log.
enum class UpgradeOutcome {
    None,      // no Upgrade command yet
    Running,   // the command, or the upgrade it started, is under way
    NoDevice,  // neither a running device nor a bootloader drive was found
    Refused,   // nothing was changed: no usable image, the wrong family, or No at the comparison
    Failed,    // the device did not answer, its drive did not appear, or the upgrade failed
    Succeeded, // the worker's "Upgrade successful."
    Stopped,   // the window was ended during the command or its upgrade
};

// How the record of upgrades names an outcome: the words of the console
// program's JSON ("succeeded", "failed", "refused", "no-device"), and
// "closed" for Stopped, as "interrupted" there tells of a program that ended
// without finishing its entry.
const char* RecordedOutcomeWord(UpgradeOutcome outcome);
