// The Win32 main window: its log, its commands, its loop and the worker's
// hand-off, over a scripted modal fake and a host whose clock does not wait.
#include "gui/win32/UiaNotification.h"
#include "gui/win32/Win32KelUpgraderDlg.h"
// windows.h would rename the fake's MessageBox.
#undef MessageBox
#include "app/ModalUi.h"
#include "app/WindowLink.h"
#include "res/DialogTemplate.h"
#include "support/FakeModalUi.h"
#include "support/IdleHost.h"

#include <algorithm>

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// No ports, no drives; waits return at once after serving the window.
class Win32MainWindowTest : public ::testing::Test {
protected:
    // The host and the modal fake are declared before dlg, which is built from them, so they exist
    // first and are destroyed after it.
    IdleHost host;
    FakeModalUi ui;
    // Held by pointer so that a test can destroy the window itself, with reset(), and look at what
    // happens.
    std::unique_ptr<Win32KelUpgraderDlg> dlg = std::make_unique<Win32KelUpgraderDlg>(host, ui);

    void SetUp() override
    {
        // A failed assertion here keeps the test body from running against a window that does not
        // exist.
        ASSERT_TRUE(dlg->Created());
        ShowWindow(dlg->Handle(), SW_SHOW);
    }

    HWND Item(int id) const { return GetDlgItem(dlg->Handle(), id); }
    // The index of the selected line counted from 0, or LB_ERR if none is selected.
    LRESULT Selected() const { return SendMessageA(Item(ControlId::kLog), LB_GETCURSEL, 0, 0); }
    bool Enabled(int id) const { return IsWindowEnabled(Item(id)) != FALSE; }

    // Runs `work` on another thread while this one serves the window, as the
    // window does while its worker runs.
    void OnWorker(const std::function<void()>& work)
    {
        // The release store and the acquire load pair up, so whatever work() wrote can be read
        // here once done is seen as true.
        std::atomic<bool> done{false};
        std::thread worker([&] {
            work();
            done.store(true, std::memory_order_release);
        });
        // Serving has to come before the join: the worker's calls are carried out by this thread,
        // and joining at once could leave each waiting for the other.
        dlg->ServeUntil([&] { return done.load(std::memory_order_acquire); });
        worker.join();
    }
};

TEST_F(Win32MainWindowTest, LinesKeepTheirOrderAndOnlyANewLineIsSelected)
{
    dlg->AppendLog("first");
    dlg->AppendLog("");
    dlg->AppendLog("          ten spaces lead this line");
    EXPECT_EQ(dlg->LogLines(), (std::vector<std::string>{"first", "", "          ten spaces lead this line"}));
    EXPECT_EQ(Selected(), 2);

    dlg->RemoveLastLogLine();
    EXPECT_EQ(dlg->LogLines(), (std::vector<std::string>{"first", ""}));
    EXPECT_EQ(Selected(), LB_ERR) << "the line above is not selected in its place";
    dlg->RemoveLastLogLine();
    dlg->RemoveLastLogLine();
    dlg->RemoveLastLogLine(); // an empty log stays empty
    EXPECT_TRUE(dlg->LogLines().empty());
}

// Windows before 10 1709, as Wine's own uiautomationcore.dll: no
// notification to raise; the log takes its lines all the same.
TEST_F(Win32MainWindowTest, WithoutUiaNotificationsTheLogStillTakesEveryLine)
{
    const HMODULE core = LoadLibraryExW(L"uiautomationcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (core && GetProcAddress(core, "UiaRaiseNotificationEvent"))
        GTEST_SKIP() << "this system raises notifications";
    EXPECT_FALSE(RaiseUiaNotification(Item(ControlId::kLog), "Resetting target.", false));
    dlg->AppendLog("Please remove power from the device.");
    dlg->AppendLog("Thank you... Please wait (4)");
    dlg->RemoveLastLogLine();
    dlg->AppendLog("Please connect power to the device again.");
    EXPECT_EQ(dlg->LogLines(), (std::vector<std::string>{"Please remove power from the device.",
                                                         "Please connect power to the device again."}));
}

TEST_F(Win32MainWindowTest, EnableCommandsSwitchesTheFourAndNothingElse)
{
    // This order covers switching off after on as well as on after off.
    for (bool enable : {false, true, false}) {
        dlg->EnableCommands(enable);
        for (int id : {ControlId::kOpen, ControlId::kUpgrade, ControlId::kHelp, ControlId::kOk})
            EXPECT_EQ(Enabled(id), enable) << id;
        EXPECT_TRUE(Enabled(ControlId::kLog));
    }
}

// A disabled control that keeps the focus leaves the window deaf to Tab
// and to every key but the mnemonics.
TEST_F(Win32MainWindowTest, OpensOnUpgradeAndTheFocusMovesToTheLogWhileTheCommandsAreDisabled)
{
    SetForegroundWindow(dlg->Handle());
    EXPECT_EQ(GetFocus(), Item(ControlId::kUpgrade));
    for (const int id : {ControlId::kOpen, ControlId::kUpgrade, ControlId::kHelp, ControlId::kOk}) {
        dlg->EnableCommands(true);
        SendMessageW(dlg->Handle(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(id)), TRUE);
        ASSERT_EQ(GetFocus(), Item(id)) << id;
        dlg->EnableCommands(false);
        EXPECT_EQ(GetFocus(), Item(ControlId::kLog)) << id;
    }
}

TEST_F(Win32MainWindowTest, WorkerLinesArriveInOrderThroughTheHandOff)
{
    const std::shared_ptr<WindowLink> link = dlg->Link();
    OnWorker([&] {
        for (int i = 0; i < 50; ++i)
            link->AppendLog("line " + std::to_string(i));
        link->RemoveLastLogLine();
        link->EnableCommands(false);
    });
    const std::vector<std::string> lines = dlg->LogLines();
    ASSERT_EQ(lines.size(), 49u);
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i], "line " + std::to_string(i));
    // The switch was the worker's last call, so this shows that commands pass through the link as
    // well as lines.
    EXPECT_FALSE(Enabled(ControlId::kOk));
}

TEST_F(Win32MainWindowTest, HelpShowsSevenLinesUnderTheProgramNameOwnedByTheWindow)
{
    dlg->OnHelp();
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, kHelpText);
    EXPECT_EQ(ui.boxes[0].caption, "win32_main_window_tests"); // the executable's name without extension
    EXPECT_EQ(ui.boxes[0].style, Mb::kOk);
    // The cast picks the WindowPrimitives part of the window, whose address may differ from that
    // of the whole object.
    EXPECT_EQ(ui.boxes[0].owner, static_cast<const WindowPrimitives*>(dlg.get()));
}

// What ends the window's loop, and what does not.
TEST_F(Win32MainWindowTest, ExitEscapeAndCloseBoxEndTheLoopButADisabledExitDoesNot)
{
    struct Case {
        const char* name;
        // The actions post their messages, so nothing happens until ServePending() takes them from
        // the queue.
        std::function<void(HWND)> act;
        bool commandsEnabled;
        bool ends;
    };
    // Exit is the one ending tried both ways; Escape and the close box are tried with the commands
    // disabled and still have to end the loop.
    const std::vector<Case> cases{
        {"Exit", [](HWND w) { PostMessageA(w, WM_COMMAND, MAKEWPARAM(ControlId::kOk, BN_CLICKED), 0); }, true, true},
        {"disabled Exit", [](HWND w) { PostMessageA(w, WM_COMMAND, MAKEWPARAM(ControlId::kOk, BN_CLICKED), 0); }, false,
         false},
        {"Escape", [](HWND w) { PostMessageA(w, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0); }, false, true},
        {"close box", [](HWND w) { PostMessageA(w, WM_CLOSE, 0, 0); }, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a window of its own, because one that has already ended would hide the
        // result of the next case.
        IdleHost h;
        FakeModalUi u;
        Win32KelUpgraderDlg window(h, u);
        ASSERT_TRUE(window.Created());
        ShowWindow(window.Handle(), SW_SHOW);
        window.EnableCommands(c.commandsEnabled);
        c.act(window.Handle());
        window.ServePending();
        EXPECT_EQ(window.HasEnded(), c.ends);
        EXPECT_EQ(IsWindowVisible(window.Handle()) == FALSE, c.ends);
        // Run only for an ended window: in the "disabled Exit" case nothing further is posted that
        // would end the loop, so the test would hang.
        if (c.ends)
            window.RunModalLoop(); // returns at once
    }
}

TEST_F(Win32MainWindowTest, EnterWhileTheCommandsAreDisabledNeitherUpgradesNorEnds)
{
    dlg->EnableCommands(false);
    // The keys go to the log, which stays enabled, so only the dialog's handling of Enter as its
    // default button could turn them into a command.
    SetFocus(Item(ControlId::kLog));
    PostMessageA(Item(ControlId::kLog), WM_KEYDOWN, VK_RETURN, 0);
    PostMessageA(Item(ControlId::kLog), WM_KEYUP, VK_RETURN, 0);
    dlg->ServePending();
    EXPECT_FALSE(dlg->HasEnded());
    EXPECT_TRUE(ui.events.empty()) << ui.events.front();
    EXPECT_TRUE(dlg->LogLines().empty());
}

TEST_F(Win32MainWindowTest, ClosingDuringAWorkerStopsItWhileServingItsCalls)
{
    std::atomic<int> written{0};
    std::atomic<bool> stopSeen{false};
    const std::shared_ptr<WindowLink> link = dlg->Link();
    ASSERT_TRUE(dlg->StartWorker([&](const std::atomic<bool>& stop) {
        while (!stop.load()) {
            // The line is appended before it is counted, so a count of five means that at least
            // five lines are in the log.
            link->AppendLog("working");
            written.fetch_add(1);
            // A worker between steps; one sending without a pause would keep
            // the UI thread in its sent messages, away from its input.
            std::this_thread::sleep_for(1ms);
        }
        stopSeen = true;
        link->AppendLog("after the stop"); // dropped: the window has been detached
        // The worker reports its own end as its last act, and WorkerRunning() is expected to be
        // false once the loop has returned.
        dlg->ClearWorker();
    }));
    // Waits until the worker is well under way, so that the close meets a running worker and not
    // one that has yet to start.
    dlg->ServeUntil([&] { return written.load() >= 5; });
    PostMessageA(dlg->Handle(), WM_CLOSE, 0, 0);
    // Has to handle the posted close, stop the worker and keep serving its calls until it is done;
    // the checks that follow read the outcome without any wait of their own.
    dlg->RunModalLoop();
    EXPECT_TRUE(dlg->HasEnded());
    EXPECT_TRUE(stopSeen.load());
    EXPECT_FALSE(dlg->WorkerRunning());
    const std::vector<std::string> lines = dlg->LogLines();
    // At least five and not exactly five, since the worker goes on writing until the close is
    // handled.
    EXPECT_GE(lines.size(), 5u);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "after the stop"), 0);
    dlg.reset(); // nothing is left to wait for
}

TEST_F(Win32MainWindowTest, DestroyingTheWindowWithARunningWorkerWaitsForIt)
{
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    const std::shared_ptr<WindowLink> link = dlg->Link();
    // This worker leaves its loop only when stop is set, and unlike the one above it does not call
    // ClearWorker(), so ending it is left to the window's destruction.
    ASSERT_TRUE(dlg->StartWorker([&](const std::atomic<bool>& stop) {
        started = true;
        while (!stop.load()) {
            link->AppendLog("working");
            std::this_thread::sleep_for(1ms);
        }
        finished = true;
    }));
    // Without this wait the window could be destroyed before the worker had begun, and the test
    // would not cover a running one.
    dlg->ServeUntil([&] { return started.load(); });
    // Has to set stop and wait for the thread. The worker also uses started and finished, locals
    // of this test, so it must be done before they go.
    dlg.reset();
    EXPECT_TRUE(finished.load());
    // The shared pointer keeps the link itself alive after the window has gone, so the call still
    // has an object to act on.
    link->AppendLog("after the window"); // harmless
}

} // namespace
