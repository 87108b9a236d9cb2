#include "bench/BenchOutcome.h"

BenchOutcome BenchOutcomeOf(const std::string& name)
{
    if (name == "succeeded")
        return BenchOutcome::Succeeded;
    if (name == "refused")
        return BenchOutcome::Refused;
    if (name == "interrupted")
        return BenchOutcome::Interrupted;
    return BenchOutcome::Failed;
}

const char* BenchOutcomeName(BenchOutcome outcome)
{
    switch (outcome) {
    case BenchOutcome::Succeeded:
        return "succeeded";
    case BenchOutcome::Failed:
        break;
    case BenchOutcome::Refused:
        return "refused";
    case BenchOutcome::Skipped:
        return "skipped";
    case BenchOutcome::Interrupted:
        return "interrupted";
    case BenchOutcome::NotChosen:
        return "not chosen";
    }
    return "failed";
}

const char* BenchOutcomeWords(BenchOutcome outcome)
{
    return outcome == BenchOutcome::Skipped ? "skipped (other family)" : BenchOutcomeName(outcome);
}
