#include "app/WindowLink.h"
#include "gui/qt/DialogBuilder.h"
#include "gui/qt/QtKelUpgraderDlg.h"
#include "support/FakeModalUi.h"
#include "support/RecordingHost.h"

#include <QListWidget>
#include <QTest>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

namespace {

class ProgressLogTest : public ::testing::Test {
protected:
    RecordingHost host;
    FakeModalUi ui;
    std::unique_ptr<QtKelUpgraderDlg> dlg = std::make_unique<QtKelUpgraderDlg>(host, ui);

    // Looks the list up in the window on every call, so it must not be used after dlg is reset.
    QListWidget* Log() { return FindControlAs<QListWidget>(*dlg, ControlId::kLog); }

    std::vector<std::string> Lines()
    {
        std::vector<std::string> lines;
        lines.reserve(static_cast<std::size_t>(Log()->count()));
        for (int i = 0; i < Log()->count(); ++i)
            lines.push_back(Log()->item(i)->text().toStdString());
        return lines;
    }

    // Runs `work` on another thread while this one keeps serving events, as
    // the main window's loop does while a worker runs.
    static void OnWorker(const std::function<void()>& work)
    {
        std::atomic<bool> done{false};
        std::thread worker([&] {
            work();
            done.store(true, std::memory_order_release);
        });
        // The result is asserted only after the join. A failed ASSERT returns from the function at
        // once, and destroying a std::thread that was not joined ends the process.
        const bool finished = QTest::qWaitFor([&] { return done.load(std::memory_order_acquire); }, 10000);
        worker.join();
        ASSERT_TRUE(finished);
    }
};

TEST_F(ProgressLogTest, LinesKeepTheirOrderAndTheLastIsSelected)
{
    dlg->show();
    dlg->AppendLog("first");
    dlg->AppendLog("");
    dlg->AppendLog("          ten spaces lead this line");
    EXPECT_EQ(Lines(), (std::vector<std::string>{"first", "", "          ten spaces lead this line"}));
    // Selected, yet not made current: the current row is where a screen
    // reader's focus is, and it stays where the user left it.
    EXPECT_EQ(Log()->selectedItems(), QList<QListWidgetItem*>{Log()->item(2)});
    EXPECT_EQ(Log()->currentRow(), -1);
}

TEST_F(ProgressLogTest, NewestLineIsScrolledIntoViewWhenTheListIsFull)
{
    dlg->show();
    for (int i = 0; i < 200; ++i)
        dlg->AppendLog("line " + std::to_string(i));
    QListWidgetItem* last = Log()->item(199);
    EXPECT_TRUE(Log()->viewport()->rect().contains(Log()->visualItemRect(last)));
    // The first line being out of view proves that 200 lines overflow the list. Without this, the
    // check above could pass with no scrolling at all.
    EXPECT_FALSE(Log()->viewport()->rect().intersects(Log()->visualItemRect(Log()->item(0))));
}

TEST_F(ProgressLogTest, RemoveLastLine)
{
    dlg->RemoveLastLogLine(); // empty log: nothing happens
    EXPECT_TRUE(Lines().empty());
    dlg->AppendLog("only");
    dlg->RemoveLastLogLine();
    EXPECT_TRUE(Lines().empty());
    dlg->AppendLog("a");
    dlg->AppendLog("Restarting in 3");
    dlg->RemoveLastLogLine();
    // The selected line goes and leaves no selection behind: none passes to
    // the line above, until the next line is added and selected.
    EXPECT_EQ(Lines(), (std::vector<std::string>{"a"}));
    EXPECT_TRUE(Log()->selectedItems().isEmpty());
    EXPECT_FALSE(Log()->item(0)->isSelected());
    dlg->AppendLog("Restarting in 2");
    EXPECT_EQ(Lines(), (std::vector<std::string>{"a", "Restarting in 2"}));
    EXPECT_EQ(Log()->selectedItems(), QList<QListWidgetItem*>{Log()->item(1)});
}

TEST_F(ProgressLogTest, WorkerLinesArriveInOrderAmongUiLines)
{
    dlg->AppendLog("ui before");
    const std::shared_ptr<WindowLink> link = dlg->Link();
    OnWorker([&] {
        for (int i = 0; i < 50; ++i)
            link->AppendLog("worker " + std::to_string(i));
        link->AppendLog("to be removed");
        link->RemoveLastLogLine();
        dlg->AppendLog("through the window"); // the window's own call routes through the link
        link->EnableCommands(true);
    });
    // OnWorker has joined its thread by now, so this line must come last; a worker's line applied
    // late would land behind it and break the order.
    dlg->AppendLog("ui after");

    std::vector<std::string> expected = {"ui before"};
    for (int i = 0; i < 50; ++i)
        expected.push_back("worker " + std::to_string(i));
    // "to be removed" is not expected: the removal must hit the line the worker had just added,
    // which holds only if both calls are applied in order.
    expected.emplace_back("through the window");
    expected.emplace_back("ui after");
    EXPECT_EQ(Lines(), expected);
    EXPECT_TRUE(FindControl(*dlg, ControlId::kOk)->isEnabled());
}

// The UI thread spins through its events, so it takes many calls without
// being woken for them: under ThreadSanitizer this shows any hand-off whose
// memory one thread writes or frees behind the other's back.
TEST_F(ProgressLogTest, CallsOfTwoWorkersAtOnceAllArriveEachInItsOrder)
{
    const std::shared_ptr<WindowLink> link = dlg->Link();
    constexpr int kLines = 400;
    std::atomic<int> running{2};
    auto work = [&](const std::string& name) {
        for (int i = 0; i < kLines; ++i) {
            link->AppendLog(name + " " + std::to_string(i));
            // Mixes a second kind of call in with the lines. It alternates from true at 0 to false
            // at 399, and its outcome is not checked.
            link->EnableCommands(i % 2 == 0);
        }
        running.fetch_sub(1, std::memory_order_release);
    };
    std::thread a(work, "a");
    std::thread b(work, "b");
    // Ends when both workers have counted themselves out. No events are served after the joins, so
    // each line must already be in the list when the call that added it returns.
    while (running.load(std::memory_order_acquire) > 0)
        QCoreApplication::processEvents();
    a.join();
    b.join();

    // Holds the number expected next from each worker. For "a 17" the first letter picks next[0],
    // and substr(2) leaves "17", which must equal the counter before it moves on to 18. The two
    // workers' lines may interleave in any way, but each one's numbers must run from 0 to 399
    // without a gap.
    int next[2] = {0, 0};
    for (const std::string& line : Lines()) {
        const int who = line[0] == 'a' ? 0 : 1;
        EXPECT_EQ(line.substr(2), std::to_string(next[who]++));
    }
    EXPECT_EQ(next[0], kLines);
    EXPECT_EQ(next[1], kLines);
}

TEST_F(ProgressLogTest, CallsAfterTheWindowIsGoneAreHarmless)
{
    // Taken before the reset, because afterwards there is no window left to ask for it.
    const std::shared_ptr<WindowLink> link = dlg->Link();
    dlg.reset();
    EXPECT_TRUE(link->IsDetached());
    link->AppendLog("from the UI thread");
    link->RemoveLastLogLine();
    link->EnableCommands(true);
    // OnWorker returns only once these calls have, so a detached link must not leave a worker
    // waiting for a window that no longer exists.
    OnWorker([&] {
        link->AppendLog("from a worker");
        link->RemoveLastLogLine();
        link->EnableCommands(false);
    });
}

} // namespace
