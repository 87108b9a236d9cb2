#pragma once

#include "app/UpgradeOutcome.h"

// The console program's exit statuses, as its --help lists them.
inline constexpr int kExitUpgraded = 0; // the upgrade verified, or the command did what was asked
inline constexpr int kExitFailed = 1;   // an upgrade failed or was interrupted
inline constexpr int kExitRefused = 2;  // nothing was changed: refused, not confirmed, no such device or image
inline constexpr int kExitNoDevice = 3; // no device attached
inline constexpr int kExitUsage = 64;   // bad usage

int ExitStatusOf(UpgradeOutcome outcome);

// How --json names an outcome: "succeeded", "failed", ...
const char* OutcomeName(UpgradeOutcome outcome);
