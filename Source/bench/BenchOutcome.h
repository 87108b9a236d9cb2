#pragma once

#include <optional>
#include <string>

// How one device of the bench came out of its upgrade.
// NotChosen: of the image's family, yet left out by the user of a window's
// bench; the console's bench takes every such device. NoDriveLetter: never
// reset, as the system had no drive letter left for its bootloader drive.
enum class BenchOutcome { Succeeded, Failed, Refused, Skipped, Interrupted, NotChosen, NoDriveLetter };

struct BenchResult {
    std::string device; // the port's friendly name or the drive's name
    std::optional<std::string> oldVersion;
    std::optional<std::string> newVersion; // the image's, as the single upgrade reports it
    BenchOutcome outcome = BenchOutcome::Failed;
};

// The outcome as a copy upgrading one device names it in its last JSON
// object ("succeeded", "refused", ...); anything else is a failure.
BenchOutcome BenchOutcomeOf(const std::string& name);

// "succeeded", "failed", "refused", "skipped", "interrupted", "not chosen",
// "no drive letter".
const char* BenchOutcomeName(BenchOutcome outcome);

// As a table of outcomes words it for a person: a skipped device was of the
// other family, one without a drive letter was left as it was.
const char* BenchOutcomeWords(BenchOutcome outcome);
