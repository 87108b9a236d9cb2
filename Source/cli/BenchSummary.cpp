#include "cli/BenchSummary.h"

#include "bench/JsonWriter.h"
#include "cli/ExitStatus.h"
#include "cli/TextTable.h"

#include <algorithm>

std::vector<std::string> SummaryTable(const std::vector<BenchResult>& results)
{
    std::vector<std::vector<std::string>> rows{{"DEVICE", "OLD VERSION", "NEW VERSION", "OUTCOME"}};
    for (const BenchResult& r : results)
        rows.push_back(
            {r.device, r.oldVersion.value_or("-"), r.newVersion.value_or("-"), BenchOutcomeWords(r.outcome)});
    return TextTable(rows);
}

std::string SummaryJson(const std::vector<BenchResult>& results)
{
    std::vector<JsonObject> summary;
    for (const BenchResult& r : results) {
        JsonObject o;
        o.Add("device", r.device);
        // The pairs hold pointers, so no version is copied: *value is the optional, **value its
        // text. An unknown version is written as null, which keeps both keys in each object.
        for (const auto& [key, value] :
             {std::pair{"oldVersion", &r.oldVersion}, std::pair{"newVersion", &r.newVersion}}) {
            if (*value)
                o.Add(key, **value);
            else
                o.AddNull(key);
        }
        o.Add("outcome", BenchOutcomeName(r.outcome));
        summary.push_back(std::move(o));
    }
    return JsonObject().Add("summary", summary).Text();
}

int BenchExitStatus(const std::vector<BenchResult>& results)
{
    const auto any = [&results](std::initializer_list<BenchOutcome> outcomes) {
        return std::any_of(results.begin(), results.end(), [&](const BenchResult& r) {
            return std::find(outcomes.begin(), outcomes.end(), r.outcome) != outcomes.end();
        });
    };
    if (!any({BenchOutcome::Succeeded, BenchOutcome::Failed, BenchOutcome::Refused, BenchOutcome::Interrupted,
              BenchOutcome::NoDriveLetter}))
        return kExitNoDevice;
    // A device left without a drive letter still waits for its upgrade.
    if (any({BenchOutcome::Failed, BenchOutcome::Interrupted, BenchOutcome::NoDriveLetter}))
        return kExitFailed;
    if (any({BenchOutcome::Refused}))
        return kExitRefused;
    return kExitUpgraded;
}
