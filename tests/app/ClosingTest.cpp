/*
 * Checks what closing or destroying the window does to a wait in progress and to a running worker.
 * The first two tests call WaitServingUi on the test's own thread. The others use a fixture that
 * can start an endless worker: it sleeps through the host, logs through the window's link and
 * raises jobEnded as its last act. The tests read jobEnded right after a close or a reset, without
 * waiting themselves, so it shows whether the window held on until the worker was done.
 */
#include "app/WindowLink.h"
#include "gui/qt/DialogBuilder.h"
#include "gui/qt/QtKelUpgraderDlg.h"
#include "res/DialogTemplate.h"
#include "sim/SimulatedHost.h"
#include "support/FakeModalUi.h"
#include "support/RecordingHost.h"

#include <QListWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

using namespace std::chrono_literals;

namespace {

TEST(WaitServingUi, RecordsOneWaitAndEndsEarlyWhenTheWindowCloses)
{
    RecordingHost host;
    FakeModalUi ui;
    QtKelUpgraderDlg dlg(host, ui);
    dlg.show();
    EXPECT_TRUE(dlg.WaitServingUi(8000ms));
    // A single entry of 8000 means the whole wait reached the host as one sleep, not cut into
    // slices.
    EXPECT_EQ(host.Sleeps(), std::vector<long long>{8000});

    host.OnSleep([&](std::chrono::milliseconds) { dlg.close(); }); // the user closes it meanwhile
    EXPECT_FALSE(dlg.WaitServingUi(8000ms));
    EXPECT_TRUE(dlg.HasEnded());
    EXPECT_FALSE(dlg.WaitServingUi(8000ms)) << "no wait once the window has ended";
    // Two sleeps in all: the full one and the one cut short by the close. The third call returned
    // false without asking the host for another.
    EXPECT_EQ(host.Sleeps().size(), 2u);
}

TEST(WaitServingUi, WindowKeepsServingEventsDuringTheWait)
{
    SimulatedHost host(std::filesystem::temp_directory_path(), 0.01); // 8 s become 80 ms
    FakeModalUi ui;
    QtKelUpgraderDlg dlg(host, ui);
    dlg.show();
    int served = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++served; });
    // The timer fires only if this thread's event loop runs, so any tick counted during the 80 ms
    // shows that the wait serves events.
    timer.start(1);
    EXPECT_TRUE(dlg.WaitServingUi(8000ms));
    EXPECT_GT(served, 0);
}

// host and ui are declared before dlg because the window is built on them; members are destroyed
// in reverse order, so both outlive it.
class WorkerClosingTest : public ::testing::Test {
protected:
    SimulatedHost host{std::filesystem::temp_directory_path(), 0.001};
    FakeModalUi ui;
    std::unique_ptr<QtKelUpgraderDlg> dlg = std::make_unique<QtKelUpgraderDlg>(host, ui);
    std::atomic<int> waits{0};
    std::atomic<bool> jobEnded{false};

    // A worker that logs and waits until it is asked to stop, as the
    // power-cycle guidance does while the device stays away.
    void StartEndlessWorker()
    {
        dlg->show();
        // The job keeps its own share of the link, which therefore stays valid for as long as the
        // job logs, whatever happens to the window.
        std::shared_ptr<WindowLink> link = dlg->Link();
        ASSERT_TRUE(dlg->StartWorker([this, link](const std::atomic<bool>& stop) {
            // The predicate means "go on sleeping", hence the inverted stop flag. A false return
            // ends the loop. At the host's scale of 0.001 each 500 ms wait lasts about 0.5 ms.
            while (host.SleepServing(500ms, [&] { return !stop.load(std::memory_order_acquire); })) {
                link->AppendLog("Please remove power from the device.");
                ++waits;
            }
            link->AppendLog("after stop: must go nowhere");
            jobEnded = true;
        }));
        ASSERT_TRUE(dlg->WorkerRunning());
        // Waiting must serve events here, since the worker's log calls need the UI thread to get
        // through. More than three rounds show that the worker is well into its loop.
        ASSERT_TRUE(QTest::qWaitFor([&] { return waits.load() > 3; }, 10000));
    }
};

QStringList LogOf(const QtKelUpgraderDlg& window)
{
    QStringList lines;
    const QListWidget* log = FindControlAs<QListWidget>(window, ControlId::kLog);
    for (int i = 0; i < log->count(); ++i)
        lines << log->item(i)->text();
    return lines;
}

TEST_F(WorkerClosingTest, ClosingStopsTheWorkerAtItsNextWaitThenTheWindowGoes)
{
    StartEndlessWorker();
    dlg->close();
    EXPECT_TRUE(dlg->HasEnded());
    EXPECT_TRUE(jobEnded) << "the window waited for the worker";
    EXPECT_FALSE(LogOf(*dlg).contains("after stop: must go nowhere"));
    dlg.reset();
}

// The window is closed but its object is still there (as while the worker is
// joined): a worker's calls must not change it.
TEST_F(WorkerClosingTest, CallsOfAnotherThreadAfterTheCloseChangeNothing)
{
    dlg->show();
    dlg->AppendLog("first");
    dlg->AppendLog("second");
    // Disabled beforehand, so that the late EnableCommands(true) would show if it were applied.
    dlg->EnableCommands(false);
    dlg->close();
    const QStringList before = LogOf(*dlg);
    std::shared_ptr<WindowLink> link = dlg->Link();
    std::atomic<bool> done{false};
    std::thread late([&] {
        link->AppendLog("late");
        link->RemoveLastLogLine();
        link->EnableCommands(true);
        done = true;
    });
    // Served meanwhile, so a call that was queued would be applied.
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 10000));
    late.join();
    // One more pass, for a call queued just before the thread ended.
    QCoreApplication::processEvents();
    EXPECT_EQ(LogOf(*dlg), before);
    EXPECT_FALSE(FindControl(*dlg, ControlId::kUpgrade)->isEnabled());
}

TEST_F(WorkerClosingTest, DestroyingTheWindowStopsTheWorkerToo)
{
    StartEndlessWorker();
    dlg.reset();
    EXPECT_TRUE(jobEnded);
}

// The worker is inside its call into the window, waiting for the UI thread,
// when the window is destroyed without being closed first.
TEST_F(WorkerClosingTest, DestroyingTheWindowServesTheCallOnItsWay)
{
    dlg->show();
    std::shared_ptr<WindowLink> link = dlg->Link();
    std::atomic<bool> calling{false};
    ASSERT_TRUE(dlg->StartWorker([&, link](const std::atomic<bool>&) {
        calling = true;
        link->AppendLog("on its way");
        jobEnded = true;
    }));
    // Yields instead of serving events, which would let the worker's call through too early. The
    // flag is raised just before that call, so the sleep below gives the worker time to get into
    // it.
    while (!calling)
        std::this_thread::yield();
    std::this_thread::sleep_for(50ms); // no event served: the call waits in the queue
    dlg.reset();
    EXPECT_TRUE(jobEnded);
}

TEST_F(WorkerClosingTest, NoSecondWorkerWhileOneRuns)
{
    StartEndlessWorker();
    std::atomic<bool> secondRan{false};
    // StartWorker returns true here although its job is dropped; secondRan, read once the window
    // is gone, shows that it never ran.
    EXPECT_TRUE(dlg->StartWorker([&](const std::atomic<bool>&) { secondRan = true; }));
    dlg.reset();
    EXPECT_FALSE(secondRan);
}

TEST_F(WorkerClosingTest, ANewWorkerStartsAfterThePreviousCleared)
{
    std::atomic<int> runs{0};
    // The job calls through a plain pointer and so never touches dlg itself, which belongs to the
    // test thread.
    QtKelUpgraderDlg* window = dlg.get();
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(dlg->StartWorker([&, window](const std::atomic<bool>&) {
            ++runs;
            window->ClearWorker();
        }));
        // The job clears itself as its last step. Without this wait the next StartWorker could
        // still find a worker running and drop its job, and runs would end below 3.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dlg->WorkerRunning(); }, 10000));
    }
    dlg.reset();
    EXPECT_EQ(runs, 3);
}

} // namespace
