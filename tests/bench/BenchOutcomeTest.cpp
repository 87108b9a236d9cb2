#include "bench/BenchOutcome.h"

#include <gtest/gtest.h>

namespace {

using O = BenchOutcome;

TEST(BenchOutcome, OutcomeNamesOfTheCopiesLastObject)
{
    EXPECT_EQ(BenchOutcomeOf("succeeded"), O::Succeeded);
    EXPECT_EQ(BenchOutcomeOf("refused"), O::Refused);
    EXPECT_EQ(BenchOutcomeOf("interrupted"), O::Interrupted);
    // A device gone before its copy could find it, or an unknown word.
    for (const char* failed : {"failed", "no-device", "running", ""})
        EXPECT_EQ(BenchOutcomeOf(failed), O::Failed) << failed;
}

} // namespace
