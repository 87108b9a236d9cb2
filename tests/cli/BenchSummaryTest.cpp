#include "cli/BenchSummary.h"

#include <gtest/gtest.h>

namespace {

using O = BenchOutcome;

TEST(BenchSummary, TableHasAColumnPerFieldAsWideAsItsWidestEntry)
{
    const std::vector<BenchResult> results = {
        {"ZIR Virtual Port (COM5)", "1.0.5.2", "2.1.0.7", O::Succeeded},
        {"ZIR Virtual Port (COM6)", std::nullopt, std::nullopt, O::Failed},
        {"E:\\", "0.0.1.0.5.2", "2.1.0.7", O::Refused},
        {"ZIR Virtual Port (COM8)", "1.2.0.0", std::nullopt, O::Skipped},
        {"ZIR Virtual Port (COM9)", "1.0.5.2", "2.1.0.7", O::Interrupted},
    };
    // Two spaces part the columns: the longest device name has 23 characters, so OLD VERSION
    // starts after 25. The last column is not padded, and a missing version shows as "-".
    const std::vector<std::string> expected = {
        "DEVICE                   OLD VERSION  NEW VERSION  OUTCOME",
        "ZIR Virtual Port (COM5)  1.0.5.2      2.1.0.7      succeeded",
        "ZIR Virtual Port (COM6)  -            -            failed",
        "E:\\                      0.0.1.0.5.2  2.1.0.7      refused",
        "ZIR Virtual Port (COM8)  1.2.0.0      -            skipped (other family)",
        "ZIR Virtual Port (COM9)  1.0.5.2      2.1.0.7      interrupted",
    };
    EXPECT_EQ(SummaryTable(results), expected);
    // These two results have missing versions, which become null rather than "-". The JSON outcome
    // is the bare word "skipped", without the table's "(other family)".
    EXPECT_EQ(SummaryJson({results[1], results[3]}),
              R"j({"summary": [{"device": "ZIR Virtual Port (COM6)", "oldVersion": null, "newVersion": null, )j"
              R"j("outcome": "failed"}, {"device": "ZIR Virtual Port (COM8)", "oldVersion": "1.2.0.0", )j"
              R"j("newVersion": null, "outcome": "skipped"}]})j");
    EXPECT_EQ(SummaryJson({}), R"j({"summary": []})j");
}

struct StatusCase {
    std::vector<O> outcomes;
    int status;
};

TEST(BenchSummary, ExitStatusWeighsEveryDevice)
{
    const StatusCase cases[] = {
        {{O::Succeeded, O::Succeeded}, 0},
        {{O::Succeeded, O::Skipped}, 0},
        {{O::Succeeded, O::Failed, O::Refused}, 1},
        {{O::Succeeded, O::Interrupted}, 1},
        {{O::Succeeded, O::NoDriveLetter}, 1}, // still to be upgraded
        {{O::NoDriveLetter}, 1},
        {{O::Succeeded, O::Refused, O::Skipped}, 2},
        {{O::Refused}, 2},
        {{O::Skipped, O::Skipped}, 3},
        {{}, 3},
    };
    for (const StatusCase& c : cases) {
        std::vector<BenchResult> results;
        for (O o : c.outcomes)
            results.push_back({"d", std::nullopt, std::nullopt, o});
        EXPECT_EQ(BenchExitStatus(results), c.status) << ::testing::PrintToString(results.size());
    }
}

} // namespace
