#pragma once

#include <optional>
#include <string>
#include <vector>

// How one device of the bench came out of `upgrade --all`.
enum class BenchOutcome { Succeeded, Failed, Refused, Skipped, Interrupted };

struct BenchResult {
    std::string device; // the port's friendly name or the drive's name
    std::optional<std::string> oldVersion;
    std::optional<std::string> newVersion; // the image's, as the single upgrade reports it
    BenchOutcome outcome = BenchOutcome::Failed;
};

// The outcome as a copy upgrading one device names it in its last JSON
// object ("succeeded", "refused", ...); anything else is a failure.
BenchOutcome BenchOutcomeOf(const std::string& name);

// "succeeded", ... "skipped (other family)" in the table; "skipped" in JSON.
const char* BenchOutcomeText(BenchOutcome outcome);
const char* BenchOutcomeName(BenchOutcome outcome);

// The table printed at the end: a header and one row per device, columns
// as wide as their widest entry, "-" for an unknown version.
std::vector<std::string> SummaryTable(const std::vector<BenchResult>& results);

// {"summary": [{"device", "oldVersion", "newVersion", "outcome"}, ...]}
std::string SummaryJson(const std::vector<BenchResult>& results);

// 0 every upgrade verified; 1 one failed or was interrupted; 2 none failed
// but one was refused; 3 no device of the image's family.
int BenchExitStatus(const std::vector<BenchResult>& results);
