#include "bench/BenchOutcome.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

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

// Names for JSON and the words a person reads; a copy never reports "not
// chosen", which only a window's choice gives.
TEST(BenchOutcome, NamesAndWords)
{
    const std::vector<std::tuple<O, const char*, const char*>> cases{
        {O::Succeeded, "succeeded", "succeeded"},
        {O::Failed, "failed", "failed"},
        {O::Refused, "refused", "refused"},
        {O::Skipped, "skipped", "skipped (other family)"},
        {O::Interrupted, "interrupted", "interrupted"},
        {O::NotChosen, "not chosen", "not chosen"},
        {O::NoDriveLetter, "no drive letter", "not upgraded (no drive letter free)"},
    };
    for (const auto& [outcome, name, words] : cases) {
        EXPECT_STREQ(BenchOutcomeName(outcome), name);
        EXPECT_STREQ(BenchOutcomeWords(outcome), words);
    }
    EXPECT_EQ(BenchOutcomeOf("not chosen"), O::Failed);
}

} // namespace
