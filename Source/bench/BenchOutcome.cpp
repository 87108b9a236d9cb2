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
    case BenchOutcome::NoDriveLetter:
        return "no drive letter";
    }
    return "failed";
}

const char* BenchOutcomeWords(BenchOutcome outcome)
{
    switch (outcome) {
    case BenchOutcome::Skipped:
        return "skipped (other family)";
    case BenchOutcome::NoDriveLetter:
        return "not upgraded (no drive letter free)";
    default:
        return BenchOutcomeName(outcome);
    }
}
