// The reading order of a template's controls, which both toolkits give Tab:
// line by line from the top, each line from the left, whatever the order of
// the table.
#include "res/ReadingOrder.h"
#include "res/FileInfoTemplate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

namespace {

std::vector<std::string> CaptionsInReadingOrder(const DialogTemplate& t)
{
    std::vector<std::string> captions;
    for (std::size_t i : ReadingOrder(t))
        captions.emplace_back(t.controls[i].caption);
    return captions;
}

DialogTemplate Fixture(std::vector<ControlTemplate> controls)
{
    DialogTemplate t;
    t.controls = std::move(controls);
    return t;
}

ControlTemplate At(std::string_view caption, DialogRect rect)
{
    return {kNoControlId, ControlClass::Static, caption, kStyleNone, rect};
}

} // namespace

struct TabCase {
    const char* name;
    const DialogTemplate& (*data)();
    std::vector<int> tabStops;
};

class ProgramTabOrder : public ::testing::TestWithParam<TabCase> {};

TEST_P(ProgramTabOrder, TabGoesAsTheWindowReads)
{
    EXPECT_EQ(TabStops(GetParam().data()), GetParam().tabStops);
}

using namespace ControlId;
INSTANTIATE_TEST_SUITE_P(
    Windows, ProgramTabOrder,
    ::testing::Values(TabCase{"MainWindow", MainWindowTemplate, {kLog, kOpen, kUpgrade, kHelp, kOk}},
                      TabCase{"PortChoice", PortSelectTemplate, {kPortCombo, kCancel, kOk}},
                      TabCase{"Comparison", FileInfoTemplate, {kCancel, kOk}},
                      TabCase{"Bench",
                              BenchWindowTemplate,
                              {kBenchChooseImage, kBenchRows, kBenchLines, kBenchUpgrade, kBenchStop, kCancel}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadingOrder, TheComparisonReadsEachFrameRowByRowThenTheQuestionAndItsAnswers)
{
    EXPECT_EQ(CaptionsInReadingOrder(FileInfoTemplate()),
              (std::vector<std::string>{"Selected File", "Version:", "Unknown", "CRC:", "Unknown",
                                        "Timestamp:", "Unknown", "Target", "Version:", "Unknown", "CRC:", "Unknown",
                                        "Timestamp:", "Unknown", "Do you want to proceed?", "&No", "&Yes"}));
}

TEST(ReadingOrder, TheBenchSummaryReadsBeforeTheButtonsOnItsLine)
{
    // The buttons start 3 units above the summary's text, yet share its line.
    const std::vector<std::string> captions = CaptionsInReadingOrder(BenchWindowTemplate());
    ASSERT_EQ(captions.size(), 10u);
    EXPECT_EQ(std::vector<std::string>(captions.end() - 4, captions.end()),
              (std::vector<std::string>{"", "&Upgrade", "&Stop", "C&lose"}));
    EXPECT_EQ(captions[0], "&Choose image\u2026");
    EXPECT_EQ(captions[1], "No image chosen.");
}

struct FixtureCase {
    const char* name;
    std::vector<ControlTemplate> controls;
    std::vector<std::string> order;
};

class ReadingOrderOf : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(ReadingOrderOf, Controls)
{
    EXPECT_EQ(CaptionsInReadingOrder(Fixture(GetParam().controls)), GetParam().order);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ReadingOrderOf,
    ::testing::Values(
        FixtureCase{"Nothing", {}, {}},
        FixtureCase{"RightToLeftInTheTable",
                    {At("c", {90, 5, 20, 10}), At("b", {50, 5, 20, 10}), At("a", {10, 5, 20, 10})},
                    {"a", "b", "c"}},
        FixtureCase{
            "BottomUpInTheTable", {At("below", {10, 40, 20, 10}), At("above", {60, 5, 20, 10})}, {"above", "below"}},
        // A text set a little lower than a taller button beside it.
        FixtureCase{"OffsetLine",
                    {At("button", {60, 20, 40, 14}), At("text", {10, 23, 40, 8}), At("next", {10, 40, 40, 8})},
                    {"text", "button", "next"}},
        // A frame first, then what it holds, line by line, not column by column.
        FixtureCase{"Frame",
                    {At("b2", {40, 22, 20, 8}), At("a2", {10, 22, 20, 8}), At("frame", {5, 5, 80, 40}),
                     At("a1", {10, 12, 20, 8}), At("b1", {40, 12, 20, 8})},
                    {"frame", "a1", "b1", "a2", "b2"}},
        // A combo box's rectangle is its open list's: the buttons under its
        // closed field come after it.
        FixtureCase{"ComboAbove",
                    {At("ok", {60, 25, 20, 14}), At("combo", {5, 5, 100, 120}), At("cancel", {20, 25, 20, 14})},
                    {"combo", "cancel", "ok"}},
        // One place twice keeps the table's order.
        FixtureCase{"SamePlace", {At("first", {10, 10, 20, 8}), At("second", {10, 10, 20, 8})}, {"first", "second"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadingOrder, NamesEveryControlOnce)
{
    for (const DialogTemplate* t :
         {&MainWindowTemplate(), &PortSelectTemplate(), &FileInfoTemplate(), &BenchWindowTemplate()}) {
        std::vector<std::size_t> order = ReadingOrder(*t);
        std::sort(order.begin(), order.end());
        std::vector<std::size_t> all(t->controls.size());
        std::iota(all.begin(), all.end(), std::size_t{0});
        EXPECT_EQ(order, all) << t->caption;
    }
}
