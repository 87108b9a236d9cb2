// The bench window's session against copies the test scripts: devices
// listed as they come and go while idle, each asked once; only the checked
// rows upgraded after one question; a refused question, Stop and a close
// that asks first; a power cycle's request said aloud.
#include "benchwindow/BenchSession.h"
#include "sim/ImageBuilder.h"
#include "support/FakeModalUi.h"
#include "support/PluggedHost.h"
#include "support/ScriptedCopy.h"
#include "support/SurveyListing.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

namespace {

using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

// A window's thread played by the test's: hand-offs queue until it serves
// them, and what the session shows is kept as lines.
class QueueView final : public BenchView {
public:
    void RowsChanged() override { ++rowsChanged; }
    void RowChanged(std::size_t) override {}
    void BenchChanged() override {}
    void CommandsChanged() override {}
    void Announce(const std::string& text, bool asksToAct) override
    {
        said.push_back(text);
        if (asksToAct)
            requests.push_back(text);
    }

    void ServeUntil(const std::function<bool()>& done) override
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            std::unique_lock lock(m_mutex);
            m_wake.wait_for(lock, 1ms, [this] { return !m_calls.empty(); });
            while (!m_calls.empty()) {
                Call* call = m_calls.front();
                m_calls.pop_front();
                lock.unlock();
                call->fn();
                lock.lock();
                call->done = true;
                m_wake.notify_all();
            }
            if (std::chrono::steady_clock::now() > end) {
                ADD_FAILURE() << "the session never got there";
                return;
            }
        }
    }

    void RunOnUiThread(const std::function<void()>& fn) override
    {
        Call call{fn};
        std::unique_lock lock(m_mutex);
        // The call is out of the queue before it is marked done, and this waits for that.
        // cppcheck-suppress danglingLifetime
        m_calls.push_back(&call);
        m_wake.notify_all();
        // Cannot deadlock: the test serves the queue until the session's
        // worker has ended.
        m_wake.wait(lock, [&] { return call.done; });
    }

    int rowsChanged = 0;
    Lines said;
    Lines requests; // of `said`, those said over whatever is being read

private:
    struct Call {
        std::function<void()> fn;
        bool done = false;
    };
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Call*> m_calls;
};

class BenchSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ImageSpec recipe;
        recipe.version = {2, 1, 0, 7};
        ASSERT_TRUE(WriteImage(image, recipe));
        settings.listPause = 1ms;
        settings.stopGrace = 0ms;
        settings.startCopy = [this](const std::vector<std::string>& args, std::string&) { return Start(args); };
        settings.waitForCopies = [](const std::vector<ChildProcess*>&, int) { std::this_thread::sleep_for(1ms); };
    }

    std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& args)
    {
        std::lock_guard lock(m_mutex);
        if (args.at(0) == "list") {
            asked.push_back(args.at(2));
            order.push_back("ask " + args.at(2));
            // A device silent at first answers once it has been asked
            // `silentFor` times.
            const bool silent = std::count(asked.begin(), asked.end(), args.at(2)) <= silentFor;
            return std::make_unique<ScriptedCopy>("list", Script{{silent ? "[]" : SurveyListing(args.at(2))}},
                                                  listings);
        }
        const char d = args.at(3).back(); // the location's last letter
        journal.push_back(std::string("start ") + d);
        order.push_back(std::string("start ") + d);
        return std::make_unique<ScriptedCopy>(std::string(1, d), scripts[d], journal);
    }

    const BenchTable& Table() const { return session->Table(); }
    std::size_t AskedCount()
    {
        std::lock_guard lock(m_mutex);
        return asked.size();
    }

    // The rows' names, in the window's order.
    Lines Names() const
    {
        Lines names;
        for (const BenchRow& r : session->Table().Rows())
            names.push_back(r.listed.device.name);
        return names;
    }

    void Open()
    {
        session = std::make_unique<BenchSession>(host, ui, view, settings);
        session->Start();
    }

    void TearDown() override
    {
        if (session)
            session->Shutdown();
    }

    void UpgradeAndWait()
    {
        session->Upgrade();
        view.ServeUntil([&] { return !session->Table().Running(); });
    }

    TempDir dir;
    std::filesystem::path image = dir / "KZ_2_1_0_7.BIN";
    PluggedHost host;
    FakeModalUi ui;
    QueueView view;
    BenchSessionSettings settings;
    std::map<char, Script> scripts;
    std::mutex m_mutex;
    Lines journal;
    Lines listings;
    Lines asked; // the ports a listing copy asked
    Lines order; // the copies started, asking and upgrading, in their order
    int silentFor = 0;
    std::unique_ptr<BenchSession> session;
};

const Script kSucceeds{
    {Log("Resetting target."), Log("ZIRBootload found at E:\\"), Log("Upgrade successful."), Outcome("succeeded")}};

TEST_F(BenchSessionTest, DevicesComeAndGoWhileIdleEachAskedOnce)
{
    host.Plug('A', "usb1/1-A");
    host.Plug('B', "usb1/1-B");
    Open();
    view.ServeUntil([&] { return Names() == Lines{"ZIR A", "ZIR B"}; });
    host.Plug('C', "usb1/1-C");
    view.ServeUntil([&] { return Names().size() == 3; });
    host.Pull('A');
    view.ServeUntil([&] { return Names() == Lines{"ZIR B", "ZIR C"}; });
    session->Shutdown();

    EXPECT_EQ(session->Table().Rows()[0].listed.location, "usb1/1-B");
    EXPECT_EQ(session->Table().Rows()[0].listed.device.info.version, "1.0.5.2");
    // A and B were asked side by side, C alone (in the window's process).
    EXPECT_EQ(asked, (Lines{"/dev/ttyA", "/dev/ttyB"}));
    EXPECT_FALSE(session->CanUpgrade()) << "no image chosen";
}

// A device that does not answer is asked again at the next listings, a
// few times only, so that a device busy at first still shows its version
// and a silent one is not asked every second.
TEST_F(BenchSessionTest, ADeviceSilentAtFirstIsAskedAgainAFewTimes)
{
    for (const int silent : {1, 10}) {
        SCOPED_TRACE(silent);
        silentFor = silent;
        {
            std::lock_guard lock(m_mutex);
            asked.clear();
        }
        host.Plug('A', "usb1/1-A");
        host.Plug('B', "usb1/1-B");
        Open();
        if (silent == 1) {
            view.ServeUntil([&] { return Names().size() == 2 && Table().Rows()[1].listed.device.answered; });
            EXPECT_EQ(Table().Rows()[0].listed.device.info.version, "1.0.5.2");
            EXPECT_EQ(AskedCount(), 4u) << "each asked twice";
        } else {
            view.ServeUntil([&] { return AskedCount() >= 6; });
            for (int i = 0; i < 20; ++i)
                view.ServeUntil([&, n = Table().Listings()] { return Table().Listings() > n; });
            EXPECT_EQ(AskedCount(), 6u) << "three times each, then left unknown";
            EXPECT_FALSE(Table().Rows()[0].listed.device.answered);
        }
        session->Shutdown();
        host.Pull('A');
        host.Pull('B');
    }
}

TEST_F(BenchSessionTest, OnlyTheCheckedRowsAreUpgradedAfterOneQuestion)
{
    for (char d : {'A', 'B', 'C'}) {
        host.Plug(d, std::string("usb1/1-") + d);
        scripts[d] = kSucceeds;
    }
    Open();
    view.ServeUntil([&] { return Names().size() == 3; });
    ASSERT_TRUE(session->UseImage(image.string()));
    EXPECT_EQ(view.said, (Lines{session->Table().ImageChosenText()}));
    EXPECT_TRUE(view.said.back().ends_with(". 3 devices checked.")) << view.said.back();
    session->SetChecked(1, false);
    ASSERT_TRUE(session->CanUpgrade());
    ui.yesNoAnswers = {kIdYes};

    UpgradeAndWait();

    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, "Upgrade 2 devices with KZ_2_1_0_7.BIN?\n"
                                "\nZIR A at usb1/1-A: 1.0.5.2 \u2192 2.1.0.7"
                                "\nZIR C at usb1/1-C: 1.0.5.2 \u2192 2.1.0.7");
    EXPECT_EQ(ui.boxes[0].caption, kBenchCaption);
    EXPECT_EQ(ui.boxes[0].style & Mb::kDefButton2, Mb::kDefButton2) << "No is the default answer";
    std::sort(journal.begin(), journal.end());
    EXPECT_EQ(journal, (Lines{"gone A", "gone C", "start A", "start C"}));
    {
        // The run's survey took the answers the listing had: no port is
        // asked twice before the upgrades start.
        std::lock_guard lock(m_mutex);
        const Lines before(order.begin(), std::find(order.begin(), order.end(), "start A"));
        EXPECT_EQ(before, (Lines{"ask /dev/ttyA", "ask /dev/ttyB", "ask /dev/ttyC"}));
    }
    const auto& rows = session->Table().Rows();
    EXPECT_EQ(rows[0].outcome, BenchOutcome::Succeeded);
    EXPECT_EQ(rows[1].outcome, BenchOutcome::NotChosen);
    EXPECT_EQ(rows[2].outcome, BenchOutcome::Succeeded);
    EXPECT_EQ(rows[0].lines, (Lines{"Resetting target.", "ZIRBootload found at E:\\", "Upgrade successful."}));
    EXPECT_EQ(session->Table().Summary(), "Bench done: 2 succeeded, 1 not chosen.");
    EXPECT_EQ(view.said.back(), session->Table().Summary());
    EXPECT_TRUE(view.requests.empty()) << "nothing here asks to act";
    EXPECT_TRUE(session->CanUpgrade()) << "the bench may run again";
}

TEST_F(BenchSessionTest, ARefusedQuestionStartsNoCopy)
{
    host.Plug('A', "usb1/1-A");
    scripts['A'] = kSucceeds;
    Open();
    view.ServeUntil([&] { return Names().size() == 1; });
    ASSERT_TRUE(session->UseImage(image.string()));

    UpgradeAndWait(); // no answer queued: No

    EXPECT_TRUE(journal.empty());
    EXPECT_EQ(session->Table().Rows()[0].outcome, BenchOutcome::Refused);
}

TEST_F(BenchSessionTest, ARefusedImageIsSaidAndChangesNothing)
{
    std::ofstream(dir / "short.BIN") << "too short";
    Open();
    EXPECT_FALSE(session->UseImage((dir / "short.BIN").string()));
    EXPECT_TRUE(view.said.empty()) << "the box says it";
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].caption, kBenchCaption);
    EXPECT_FALSE(session->Table().Image());
}

// A device waiting for power asks in its own row, aloud, naming itself;
// closing the window while it waits asks first: No keeps the bench going,
// Yes stops it, and the window may close once its copies have ended.
TEST_F(BenchSessionTest, APowerRequestIsSaidAndAClosingWindowAsksFirst)
{
    host.Plug('A', "usb1/1-A");
    host.Plug('B', "usb1/1-B");
    scripts['A'] = {{Log("Resetting target."), Log("Please remove power from the device.")}, true, true};
    scripts['B'] = kSucceeds;
    Open();
    view.ServeUntil([&] { return Names().size() == 2; });
    ASSERT_TRUE(session->UseImage(image.string()));
    ui.yesNoAnswers = {kIdYes, kIdNo, kIdYes};
    session->Upgrade();
    view.ServeUntil([&] {
        return session->Table().Rows()[0].state == BenchState::WaitingForPower &&
               session->Table().Rows()[1].outcome.has_value();
    });
    EXPECT_EQ(session->Table().Rows()[0].request, "Remove power from ZIR A at usb1/1-A.");
    EXPECT_NE(std::find(view.requests.begin(), view.requests.end(), "Remove power from ZIR A at usb1/1-A."),
              view.requests.end());
    EXPECT_EQ(session->Table().Rows()[1].outcome, BenchOutcome::Succeeded) << "B went on meanwhile";

    EXPECT_FALSE(session->Close()) << "the user said No";
    EXPECT_TRUE(session->Table().Running());
    EXPECT_TRUE(session->Close());
    EXPECT_FALSE(session->Table().Running());
    EXPECT_EQ(session->Table().Rows()[0].outcome, BenchOutcome::Interrupted);
    EXPECT_TRUE(session->Table().Rows()[0].request.empty());
    EXPECT_EQ(ui.boxes.size(), 3u);
}

TEST_F(BenchSessionTest, StopLeavesTheDevicesNotYetStartedUntried)
{
    host.Plug('A', "usb1/1-A");
    host.Plug('B', ""); // upgraded alone, after A
    scripts['A'] = {{Log("Resetting target.")}, true, true};
    scripts['B'] = kSucceeds;
    Open();
    view.ServeUntil([&] { return Names().size() == 2; });
    ASSERT_TRUE(session->UseImage(image.string()));
    ui.yesNoAnswers = {kIdYes};
    session->Upgrade();
    view.ServeUntil([&] { return session->Table().Rows()[0].state == BenchState::Resetting; });
    ASSERT_TRUE(session->CanStop());
    session->Stop();
    EXPECT_FALSE(session->CanStop());
    view.ServeUntil([&] { return !session->Table().Running(); });

    EXPECT_EQ(session->Table().Rows()[0].outcome, BenchOutcome::Interrupted);
    EXPECT_EQ(session->Table().Rows()[1].outcome, BenchOutcome::Interrupted);
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "start B"), 0);
}

} // namespace
