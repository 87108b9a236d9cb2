// The demo's event printer, fed from several threads at once as the
// built-in device's thread and the window's thread feed it.
#include "demo/AnsweringModalUi.h"
#include "demo/EventPrinter.h"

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

} // namespace
