#include "host/DeviceHost.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The base wait with a clock that records each slice instead of sleeping,
// and a serve callback that records its calls into the same journal.
class SlicingHost final : public DeviceHost {
public:
    std::vector<HostPort> ListPorts() override { return {}; }
    std::vector<HostDrive> ListDrives() override { return {}; }
    void Sleep(std::chrono::milliseconds duration) override
    {
        journal.push_back(std::to_string(duration.count()));
        slices.push_back(duration.count());
    }

    // Serves until its `falseAt`-th call (1-based; 0: always true).
    bool Wait(std::chrono::milliseconds duration, int falseAt = 0)
    {
        return SleepServing(duration, [this, falseAt] {
            journal.emplace_back("serve");
            return ++serves != falseAt;
        });
    }

    std::vector<std::string> journal;
    std::vector<long long> slices;
    int serves = 0;
};

struct SliceRow {
    const char* name;
    long long duration;
    std::vector<long long> slices;
};

void PrintTo(const SliceRow& row, std::ostream* out)
{
    *out << row.name;
}

std::vector<long long> Slices(std::size_t count, long long each, std::vector<long long> tail = {})
{
    std::vector<long long> all(count, each);
    all.insert(all.end(), tail.begin(), tail.end());
    return all;
}

class SleepServingTest : public ::testing::TestWithParam<SliceRow> {};

TEST_P(SleepServingTest, SleepsInSlicesWithServeBeforeAndBetweenThem)
{
    const SliceRow& row = GetParam();
    SlicingHost host;

    EXPECT_TRUE(host.Wait(std::chrono::milliseconds(row.duration)));

    EXPECT_EQ(host.slices, row.slices);
    // serve, slice, serve, slice, ..., serve: one call more than slices.
    std::vector<std::string> expected{"serve"};
    for (const long long slice : row.slices) {
        expected.push_back(std::to_string(slice));
        expected.emplace_back("serve");
    }
    EXPECT_EQ(host.journal, expected);
    EXPECT_EQ(host.serves, static_cast<int>(row.slices.size()) + 1);
}

INSTANTIATE_TEST_SUITE_P(EveryDuration, SleepServingTest,
                         ::testing::Values(SliceRow{"StartPause", 8000, Slices(400, 20)}, SliceRow{"Zero", 0, {}},
                                           SliceRow{"ShorterThanASlice", 7, {7}}, SliceRow{"OneSlice", 20, {20}},
                                           SliceRow{"OneMoreMillisecond", 21, {20, 1}},
                                           SliceRow{"ErasePoll", 100, Slices(5, 20)},
                                           SliceRow{"RemainderAtTheEnd", 8010, Slices(400, 20, {10})}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SleepServingStopTest, EndsAsSoonAsServeReturnsFalse)
{
    // At its k-th call serve says stop: k - 1 slices were slept, and serve is
    // not asked again.
    for (const int k : {1, 2, 3, 200, 400, 401}) {
        SCOPED_TRACE(k);
        SlicingHost host;

        EXPECT_FALSE(host.Wait(8000ms, k));

        EXPECT_EQ(host.slices, Slices(static_cast<std::size_t>(k - 1), 20));
        EXPECT_EQ(host.serves, k);
        EXPECT_EQ(host.journal.back(), "serve");
    }
}

} // namespace
