// The demo's event printer, fed from several threads at once as the
// built-in device's thread and the window's thread feed it, and the headless
// answers.
#include "demo/AnsweringModalUi.h"
#include "demo/EventPrinter.h"

#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

std::string Line(int thread, int index)
{
    return "[thread " + std::to_string(thread) + "] line " + std::to_string(index) +
           " with enough text to take several writes if it were split";
}

TEST(DemoPrinterTest, LinesFromManyThreadsComeOutWhole)
{
    constexpr int kThreads = 4;
    constexpr int kLinesEach = 500;
    AnsweringModalUi answers({});
    std::ostringstream out;
    EventPrinter printer(answers, out);

    std::set<std::string> expected;
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kLinesEach; ++i)
            expected.insert(Line(t, i));
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&printer, t] {
            for (int i = 0; i < kLinesEach; ++i)
                printer.Print(Line(t, i));
        });
    for (std::thread& thread : threads)
        thread.join();

    std::istringstream in(out.str());
    std::set<std::string> printed;
    std::size_t count = 0;
    for (std::string line; std::getline(in, line); ++count)
        printed.insert(line);
    EXPECT_EQ(count, expected.size());
    EXPECT_EQ(printed, expected);
}

// The headless port choice: the preselected (last) entry, none, or one by
// its name, a whole name before a part of one.
TEST(DemoAnswersTest, PortChoiceTakesTheNamedPort)
{
    const std::vector<std::string> names = {"ZIR Virtual Port (COM12)", "ZIR Virtual Port (COM1)",
                                            "ZIR Virtual Port (COM6)"};
    struct Case {
        bool choose;
        std::optional<std::string> name;
        std::optional<std::size_t> chosen;
    };
    const Case cases[] = {
        {true, std::nullopt, 2},     {false, std::nullopt, std::nullopt},  {true, "COM6", 2},
        {true, "COM1", 0},           {true, "ZIR Virtual Port (COM1)", 1}, {true, "COM9", std::nullopt},
        {true, "zir", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.value_or(c.choose ? "(ok)" : "(cancel)"));
        AnsweringModalUi answers({c.choose, c.name, std::nullopt, true});
        EXPECT_EQ(answers.ChoosePort(names), c.chosen);
    }
    AnsweringModalUi named({true, "COM6", std::nullopt, true});
    EXPECT_EQ(named.ChoosePort({}), std::nullopt);
}

} // namespace
