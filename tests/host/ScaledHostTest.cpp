/*
 * Checks a host that wraps another one and multiplies each wait by a scale before handing it on.
 * The inner host records the waits that reach it, so the tests compare lengths in milliseconds
 * instead of measuring time.
 */
#include "host/ScaledHost.h"

#include "support/RecordingHost.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct ScaleRow {
    const char* name;
    double scale;
    long long asked;
    long long plain;   // what a plain wait becomes
    long long serving; // what a serving wait becomes
};

// GoogleTest finds this overload by the row's type and prints the name in failure messages instead
// of the raw bytes.
void PrintTo(const ScaleRow& row, std::ostream* out)
{
    *out << row.name;
}

class ScaledHostTest : public ::testing::TestWithParam<ScaleRow> {};

TEST_P(ScaledHostTest, ScalesEachWaitAndKeepsTheFloorUnderPlainOnes)
{
    const ScaleRow& row = GetParam();
    RecordingHost inner;
    ScaledHost host(inner, row.scale);
    host.Sleep(std::chrono::milliseconds(row.asked));
    int serves = 0;
    EXPECT_TRUE(host.SleepServing(std::chrono::milliseconds(row.asked), [&serves] { return ++serves > 0; }));
    // The order matters: the plain wait was asked first, and the serving wait arrives as one
    // entry.
    EXPECT_EQ(inner.Sleeps(), (std::vector<long long>{row.plain, row.serving}));
    EXPECT_GE(serves, 1);
}

// 500 ms at 0.25 is 125 ms: the plain wait is raised to 300, the serving one stays 125. The floor
// also holds at scale 1.0, where 100 becomes 300.
INSTANTIATE_TEST_SUITE_P(Waits, ScaledHostTest,
                         ::testing::Values(ScaleRow{"quarter_of_the_reset_wait", 0.25, 8000, 2000, 2000},
                                           ScaleRow{"answer_wait_held_at_the_floor", 0.25, 500, 300, 125},
                                           ScaleRow{"just_above_the_floor", 0.1, 3010, 301, 301},
                                           ScaleRow{"unscaled", 1.0, 100, 300, 100},
                                           ScaleRow{"zero_wait", 0.5, 0, 300, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ScaledHost, PassesAServingWaitsEndOnAndEverythingElseUnchanged)
{
    RecordingHost inner;
    inner.SetPorts({HostPort{}});
    ScaledHost host(inner, 0.1);
    EXPECT_FALSE(host.SleepServing(1000ms, [] { return false; }));
    EXPECT_EQ(host.ListPorts().size(), 1u);
    EXPECT_TRUE(host.ListDrives().empty());
}

} // namespace
