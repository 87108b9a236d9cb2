#pragma once

#include "bench/BenchOutcome.h"

#include <string>
#include <vector>

// The table printed at the end: a header and one row per device, columns
// as wide as their widest entry, "-" for an unknown version, the outcomes in
// their words (BenchOutcomeWords); JSON gives their names.
std::vector<std::string> SummaryTable(const std::vector<BenchResult>& results);

// {"summary": [{"device", "oldVersion", "newVersion", "outcome"}, ...]}
std::string SummaryJson(const std::vector<BenchResult>& results);

// 0 every upgrade verified; 1 one failed or was interrupted; 2 none failed
// but one was refused; 3 no device of the image's family.
int BenchExitStatus(const std::vector<BenchResult>& results);
