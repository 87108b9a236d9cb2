// The bench room as a window would see it: each device's states and its one
// outcome, told through the observer while copies that the test scripts do
// their work, and the stop flag obeyed even by a copy that will not end.
#include "bench/BenchRoom.h"
#include "bench/JsonWriter.h"
#include "sim/ImageBuilder.h"
#include "support/ScriptedCopy.h"
#include "support/SurveyListing.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <map>
#include <stdexcept>

namespace {

using Lines = std::vector<std::string>;

// Ports where the test puts them; a location left empty is one the host
// cannot tell.
class BenchHost final : public DeviceHost {
public:
    std::vector<HostPort> ports;
    std::map<std::string, std::string> at; // port id -> location

    std::vector<HostPort> ListPorts() override { return ports; }
    std::vector<HostDrive> ListDrives() override { return {}; }
    void Sleep(std::chrono::milliseconds) override {}
    std::string PortLocation(const PortId& port) override { return at[port]; }
    std::string DriveLocation(const HostDrive&) override { return {}; }
    // The free letters each time the bench asks, the last one kept; none:
    // no bound.
    std::optional<std::size_t> FreeDriveLetters() override
    {
        if (letters.empty())
            return std::nullopt;
        const std::optional<std::size_t> free = letters.front();
        if (letters.size() > 1)
            letters.pop_front();
        return free;
    }
    std::deque<std::optional<std::size_t>> letters;
};

// Everything the room tells, one line an event, devices by name.
class Recorder final : public BenchObserver {
public:
    Lines events;
    std::vector<std::string> names;
    std::vector<std::string> versions; // as each device was found

    void ImageRefused(const std::string& text) override { events.push_back("refused image: " + text); }
    void DeviceFound(const BenchDevice& d, const VersionInfo&) override
    {
        names.push_back(d.device.name);
        versions.push_back(d.device.info.version);
        events.push_back("found " + d.device.name + (d.planned ? "" : " (not planned)"));
    }
    bool Confirm(std::size_t planned) override
    {
        events.push_back("confirm " + std::to_string(planned));
        return confirm;
    }
    void BenchNote(const std::string& text) override { events.push_back("note: " + text); }
    void DeviceNote(const BenchSource& s, const std::string& text) override
    {
        events.push_back("note " + s.name + ": " + text);
    }
    void Line(const BenchSource& s, const CopyLine& line) override { events.push_back(s.name + "> " + line.text); }
    void StateChanged(std::size_t device, BenchState state) override
    {
        events.push_back("state " + names.at(device) + " " + BenchStateName(state));
    }
    void Outcome(std::size_t device, const BenchResult& r) override
    {
        events.push_back("outcome " + names.at(device) + " " + BenchOutcomeName(r.outcome));
    }
    void Summary(const std::vector<BenchResult>& results) override
    {
        std::string line = "summary";
        for (const BenchResult& r : results)
            line += std::string(" ") + BenchOutcomeName(r.outcome);
        events.push_back(line);
    }

    bool confirm = true;

    // The events that begin with `start`, in their order.
    Lines Only(const std::string& start) const
    {
        Lines found;
        for (const std::string& e : events)
            if (e.starts_with(start))
                found.push_back(e);
        return found;
    }
};

// Devices are named by letters: port "ZIR A" at /dev/ttyA; the survey's
// copies answer for a KZ device at 1.0.5.2, the upgrades' play their script.
class BenchRoom : public ::testing::Test {
protected:
    void SetUp() override
    {
        ImageSpec recipe;
        recipe.version = {2, 1, 0, 7};
        ASSERT_TRUE(WriteImage(image, recipe));
    }

    void AddPort(char d, const std::string& location)
    {
        const std::string path = std::string("/dev/tty") + d;
        host.ports.emplace_back(std::string("ZIR ") + d, path);
        host.at[path] = location;
    }

    std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& args)
    {
        if (args.at(0) == "list") {
            const std::string& path = args.at(2);
            asked.push_back(path);
            const std::string listing = SurveyListing(path);
            return std::make_unique<ScriptedCopy>("list", Script{{listing}}, survey);
        }
        const char d = args.at(3).back(); // the port's letter, or the location's
        if (refusals[d] > 0) {
            --refusals[d];
            journal.push_back(std::string("refused ") + d);
            return nullptr;
        }
        journal.push_back(std::string("start ") + d);
        return std::make_unique<ScriptedCopy>(std::string(1, d), scripts[d], journal);
    }

    BenchReport Run()
    {
        BenchSettings settings;
        settings.chosen = chosen;
        settings.known = known;
        settings.image = image.string();
        settings.stopGrace = std::chrono::milliseconds(0);
        settings.startCopy = [this](const std::vector<std::string>& args, std::string& error) {
            std::unique_ptr<ChildProcess> copy = Start(args);
            if (!copy)
                error = "Internal error";
            return copy;
        };
        settings.waitForCopies = [this](const std::vector<ChildProcess*>&, int) {
            if (++waits == stopAtWait)
                stop = true;
            // A bench that never ends fails here instead of holding the run.
            if (waits > 1000)
                throw std::runtime_error("the bench did not end");
        };
        return RunBench(host, settings, observer, stop);
    }

    TempDir dir;
    std::filesystem::path image = dir / "KZ_2_1_0_7.BIN";
    BenchHost host;
    std::map<char, Script> scripts; // by the letter of the device's port or location
    std::map<char, int> refusals;   // how many starts of a device's copy fail
    Recorder observer;
    Lines journal;
    Lines survey;
    Lines asked;                       // the ports the survey's copies asked
    std::vector<AttachedDevice> known; // what a window heard before the run
    std::atomic<bool> stop{false};
    int waits = 0;
    int stopAtWait = -1; // the wait after which the user stops the bench
    std::function<bool(const AttachedDevice&, const std::string&)> chosen; // a window's choice
};

TEST(BenchState, EachStepOfTheSingleUpgradeMovesItsDevice)
{
    const std::vector<std::pair<std::string, std::optional<BenchState>>> cases{
        {"Resetting target.", BenchState::Resetting},
        {"Searching for ZIRBootload drive(s).", BenchState::SearchingDrive},
        {"ZIRBootload not found.", BenchState::SearchingDrive},
        {"ZIRBootload found at E:\\", BenchState::SearchingDrive},
        {"Erasing old firmware", BenchState::Erasing},
        {"Upgrading with KZ_2_1_0_7.BIN.", BenchState::Copying},
        {"Upgrade failed. Retrying.", BenchState::Copying},
        {"Please remove power from the device.", BenchState::WaitingForPower},
        {"Please remove power from the device for at least 4 seconds.", BenchState::WaitingForPower},
        {"Thank you... Please wait (3)", BenchState::WaitingForPower},
        {"Please connect power to the device again.", BenchState::WaitingForPower},
        // The outcome comes from the copy's last object, not from a line.
        {"Upgrade successful.", std::nullopt},
        {"Upgrade failed. Please reset the device and try again.", std::nullopt},
        {"", std::nullopt},
        {"resetting target.", std::nullopt},
    };
    for (const auto& [line, state] : cases)
        EXPECT_EQ(BenchStateOfLog(line), state) << line;
}

// Two devices side by side: each follows its own copy's steps, and each
// outcome is told once, as its copy ends, before the summary.
TEST_F(BenchRoom, EachDeviceFollowsItsOwnCopy)
{
    AddPort('A', "usb1/1-A");
    AddPort('B', "usb1/1-B");
    scripts['A'] = {{Log("Resetting target."), Log("ZIRBootload found at A:\\"), Log("Erasing old firmware"),
                     Log("Upgrading with KZ_2_1_0_7.BIN."), Log("Upgrade successful."), Outcome("succeeded")}};
    scripts['B'] = {{Log("Resetting target."), Log("ZIRBootload found at B:\\"), Log("Erasing old firmware"),
                     Log("Error: Cannot erase old firmware on B:\\."), Outcome("failed")}};

    const BenchReport report = Run();

    EXPECT_EQ(observer.Only("state ZIR A"),
              (Lines{"state ZIR A starting", "state ZIR A resetting", "state ZIR A searching the drive",
                     "state ZIR A erasing", "state ZIR A copying", "state ZIR A succeeded"}));
    EXPECT_EQ(observer.Only("state ZIR B"),
              (Lines{"state ZIR B starting", "state ZIR B resetting", "state ZIR B searching the drive",
                     "state ZIR B erasing", "state ZIR B failed"}));
    // Each told as soon as its copy ended: B's shorter one first.
    EXPECT_EQ(observer.Only("outcome"), (Lines{"outcome ZIR B failed", "outcome ZIR A succeeded"}));
    EXPECT_EQ(observer.events.back(), "summary succeeded failed");
    EXPECT_EQ(observer.Only("ZIR B> "),
              (Lines{"ZIR B> Resetting target.", "ZIR B> ZIRBootload found at B:\\", "ZIR B> Erasing old firmware",
                     "ZIR B> Error: Cannot erase old firmware on B:\\."}));
    ASSERT_EQ(report.results.size(), 2U);
    EXPECT_FALSE(report.imageRefused);
}

// A copy that dies without its outcome fails its own device only, with
// the reason told of that device; refusing the question starts no copy.
TEST_F(BenchRoom, ACopyThatDiesFailsItsOwnDevice)
{
    struct Case {
        const char* name;
        std::optional<int> exitStatus;
        const char* note;
    };
    for (const Case& c :
         {Case{"killed", std::nullopt, "note ZIR A: the upgrade ended without its outcome (killed)"},
          Case{"crashed", 134, "note ZIR A: the upgrade ended without its outcome (exit status 134)"}}) {
        SCOPED_TRACE(c.name);
        observer = Recorder();
        host = BenchHost();
        AddPort('A', "usb1/1-A");
        AddPort('B', "usb1/1-B");
        scripts['A'] = {{Log("Resetting target.")}, false, false, c.exitStatus};
        scripts['B'] = {{Log("Resetting target."), Log("Upgrade successful."), Outcome("succeeded")}};

        Run();

        EXPECT_EQ(observer.Only("outcome"), (Lines{"outcome ZIR A failed", "outcome ZIR B succeeded"}));
        EXPECT_EQ(observer.Only("note ZIR A"), (Lines{c.note}));
        EXPECT_EQ(observer.Only("state ZIR A").back(), "state ZIR A failed");
    }
}

TEST_F(BenchRoom, ARefusedQuestionChangesNoDevice)
{
    AddPort('A', "usb1/1-A");
    AddPort('B', "usb1/1-B");
    observer.confirm = false;

    Run();

    EXPECT_TRUE(journal.empty());
    EXPECT_EQ(observer.Only("confirm"), (Lines{"confirm 2"}));
    EXPECT_EQ(observer.Only("state"), (Lines{"state ZIR A not upgraded", "state ZIR B not upgraded"}));
    EXPECT_EQ(observer.Only("outcome"), (Lines{"outcome ZIR A refused", "outcome ZIR B refused"}));
}

// The user stops the bench while A's copy hangs: every running copy is
// asked to stop, the one that will not is killed and fails its device, the
// one that stops is interrupted, and the device still waiting for its turn
// never starts.
TEST_F(BenchRoom, AStopEndsEvenACopyThatHangs)
{
    AddPort('A', "usb1/1-A");
    AddPort('B', "usb1/1-B");
    AddPort('C', ""); // upgraded alone, after the others
    scripts['A'] = {{Log("Resetting target.")}, true};
    scripts['B'] = {{Log("Resetting target."), Log("Please remove power from the device.")}, true, true};
    stopAtWait = 3;

    const BenchReport report = Run();

    EXPECT_EQ(journal, (Lines{"start A", "start B", "interrupt A", "interrupt B", "gone A", "gone B"}));
    EXPECT_EQ(observer.Only("note ZIR A"), (Lines{"note ZIR A: the upgrade did not end when asked to stop: killed"}));
    EXPECT_EQ(observer.Only("outcome"),
              (Lines{"outcome ZIR B interrupted", "outcome ZIR A failed", "outcome ZIR C interrupted"}));
    EXPECT_EQ(observer.Only("state ZIR B").back(), "state ZIR B not upgraded");
    EXPECT_EQ(observer.Only("state ZIR C"), (Lines{"state ZIR C not upgraded"}));
    EXPECT_EQ(observer.events.back(), "summary failed interrupted interrupted");
    EXPECT_EQ(report.results.at(2).outcome, BenchOutcome::Interrupted);
}

// A window's bench upgrades only the devices its user chose: the others
// start no copy, are not counted in the question and end "not chosen"; a
// choice that leaves none out of the family asks nothing.
TEST_F(BenchRoom, OnlyTheChosenDevicesAreUpgraded)
{
    AddPort('A', "usb1/1-A");
    AddPort('B', "usb1/1-B");
    AddPort('C', "usb1/1-C");
    for (char d : {'A', 'C'})
        scripts[d] = {{Log("Resetting target."), Log("Upgrade successful."), Outcome("succeeded")}};
    std::vector<std::string> asked;
    chosen = [&](const AttachedDevice& d, const std::string& location) {
        asked.push_back(d.name + " " + location);
        return d.name != "ZIR B";
    };

    const BenchReport report = Run();

    EXPECT_EQ(asked, (Lines{"ZIR A usb1/1-A", "ZIR B usb1/1-B", "ZIR C usb1/1-C"}));
    EXPECT_EQ(journal, (Lines{"start A", "start C", "gone A", "gone C"}));
    EXPECT_EQ(observer.Only("confirm"), (Lines{"confirm 2"}));
    EXPECT_EQ(observer.Only("found ZIR B"), (Lines{"found ZIR B (not planned)"}));
    EXPECT_EQ(observer.Only("outcome"),
              (Lines{"outcome ZIR A succeeded", "outcome ZIR C succeeded", "outcome ZIR B not chosen"}));
    EXPECT_EQ(report.results.at(1).outcome, BenchOutcome::NotChosen);

    observer.events.clear();
    journal.clear();
    chosen = [](const AttachedDevice&, const std::string&) { return false; };
    Run();
    EXPECT_TRUE(journal.empty());
    EXPECT_TRUE(observer.Only("confirm").empty());
    EXPECT_EQ(observer.Only("note:"), (Lines{"note: No device of the image's family is chosen."}));
}

// A window's answers spare their devices the survey's question, but only
// answers of the very port listed again: a port that did not answer, or
// that is named otherwise now, is asked as if nothing were known.
TEST_F(BenchRoom, DevicesAWindowHeardAreNotAskedAgain)
{
    for (char d : {'A', 'B', 'C', 'D'}) {
        AddPort(d, std::string("usb1/1-") + d);
        scripts[d] = {{Log("Resetting target."), Log("Upgrade successful."), Outcome("succeeded")}};
    }
    const auto heard = [](const std::string& name, const std::string& path, bool answered) {
        AttachedDevice k;
        k.name = name;
        k.path = path;
        k.answered = answered;
        k.kz1 = false;
        k.info.version = "1.9.9.9";
        return k;
    };
    known = {heard("ZIR A", "/dev/ttyA", true), heard("ZIR B", "/dev/ttyB", false), heard("ZIR X", "/dev/ttyC", true),
             heard("ZIR E", "/dev/ttyE", true)};

    const BenchReport report = Run();

    EXPECT_EQ(asked, (Lines{"/dev/ttyB", "/dev/ttyC", "/dev/ttyD"}));
    EXPECT_EQ(observer.versions, (Lines{"1.9.9.9", "1.0.5.2", "1.0.5.2", "1.0.5.2"}));
    // Each copy asked its device anew: what it found is the outcome's.
    ASSERT_EQ(report.results.size(), 4u);
    for (const BenchResult& r : report.results) {
        EXPECT_EQ(r.oldVersion, "1.0.5.2") << r.device;
        EXPECT_EQ(r.outcome, BenchOutcome::Succeeded) << r.device;
    }
}

// Where drives take letters, as many devices go to their bootloader at a
// time as letters are free, asked again before each group; once none is
// free, the devices left are not reset at all and say why.
TEST_F(BenchRoom, DevicesGoInWavesAsDriveLettersAllow)
{
    struct Case {
        const char* name;
        std::deque<std::optional<std::size_t>> letters;
        Lines starts;
        Lines outcomes;
        Lines notes;
    };
    const Case cases[] = {
        {"no bound", {}, {"A", "B", "C", "D", "E"}, Lines(5, "succeeded"), {}},
        {"two letters",
         {2},
         {"A", "B", "|", "C", "D", "|", "E"},
         Lines(5, "succeeded"),
         {"note: Only 2 drive letters are free: the devices go to their bootloader that many at a time, each group "
          "once the one before has ended."}},
        {"letters run out",
         {3, 0},
         {"A", "B", "C"},
         {"succeeded", "succeeded", "succeeded", "no drive letter", "no drive letter"},
         {"note: Only 3 drive letters are free: the devices go to their bootloader that many at a time, each group "
          "once the one before has ended.",
          "note ZIR D: not upgraded: no drive letter is free for its bootloader drive",
          "note ZIR E: not upgraded: no drive letter is free for its bootloader drive"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host = {};
        observer = {};
        journal.clear();
        for (char d : {'A', 'B', 'C', 'D', 'E'}) {
            AddPort(d, std::string("usb1/1-") + d);
            scripts[d] = {{Log("Resetting target."), Outcome("succeeded")}};
        }
        host.letters = c.letters;

        const BenchReport report = Run();

        // Each group starts once the one before has gone.
        Lines starts;
        for (std::size_t i = 0; i < journal.size(); ++i) {
            if (!journal[i].starts_with("start "))
                continue;
            if (i > 0 && journal[i - 1].starts_with("gone ") && !starts.empty())
                starts.push_back("|");
            starts.push_back(journal[i].substr(6));
        }
        EXPECT_EQ(starts, c.starts);
        Lines outcomes;
        for (const BenchResult& r : report.results)
            outcomes.push_back(BenchOutcomeName(r.outcome));
        EXPECT_EQ(outcomes, c.outcomes);
        EXPECT_EQ(observer.Only("note"), c.notes);
    }
}

// A copy that will not start is tried once more: refused once, its device
// is upgraded; refused again, only that device fails, saying why.
TEST_F(BenchRoom, ACopyRefusedAtItsStartIsTriedOnceMore)
{
    AddPort('A', "usb1/1-A");
    AddPort('B', "usb1/1-B");
    for (char d : {'A', 'B'})
        scripts[d] = {{Log("Resetting target."), Outcome("succeeded")}};
    refusals = {{'A', 1}, {'B', 2}};

    const BenchReport report = Run();

    EXPECT_EQ(observer.Only("outcome"), (Lines{"outcome ZIR A succeeded", "outcome ZIR B failed"}));
    EXPECT_EQ(observer.Only("note"), (Lines{"note ZIR B: cannot start its upgrade: Internal error"}));
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "refused B"), 2);
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "start A"), 1);
}

} // namespace
