// upgrade --all in-process: the bench's plan and who each outcome belongs to,
// against a host whose ports and drives hang where the test says and copies
// that play what the test scripts, changing the host as a device would.
#include "cli/BenchUpgrade.h"
#include "bench/JsonWriter.h"
#include "cli/ConsoleOutput.h"
#include "sim/ImageBuilder.h"
#include "support/SurveyListing.h"
#include "support/TempDir.h"

#include <atomic>
#include <deque>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Ports and drives where the test puts them; a location left empty is one
// the host cannot tell.
class BenchHost final : public DeviceHost {
public:
    std::vector<HostPort> ports;
    std::vector<HostDrive> drives;
    std::map<std::string, std::string> at; // port id or drive root -> location

    std::vector<HostPort> ListPorts() override { return ports; }
    std::vector<HostDrive> ListDrives() override { return drives; }
    void Sleep(std::chrono::milliseconds) override {}
    std::string PortLocation(const PortId& port) override { return at[port]; }
    std::string DriveLocation(const HostDrive& drive) override { return at[drive.root]; }
};

// One step of a copy: what it does to the bench, then the line it prints
// (none when empty).
struct Step {
    std::string line;
    std::function<void()> act;
};
using Script = std::vector<Step>;

// A copy that takes one step a read and ends on the read after its last.
class ScriptedCopy final : public ChildProcess {
public:
    ScriptedCopy(std::string key, const Script& script, Lines& journal)
        : m_key(std::move(key)), m_steps(script.begin(), script.end()), m_journal(journal)
    {
        m_journal.push_back("start " + m_key);
    }

    bool Read(int, std::string& out, std::string&) override
    {
        if (m_steps.empty())
            return false;
        const Step step = m_steps.front();
        m_steps.pop_front();
        if (step.act)
            step.act();
        if (!step.line.empty())
            out += step.line + "\n";
        return true;
    }
    void Interrupt() override {}
    std::optional<int> Wait() override
    {
        m_journal.push_back("end " + m_key);
        return 0;
    }

private:
    std::string m_key;
    std::deque<Step> m_steps;
    Lines& m_journal;
};

Step Log(const std::string& text)
{
    return {JsonObject().Add("log", text).Text(), {}};
}

Step Outcome(const char* outcome)
{
    return {JsonObject().Add("oldVersion", "1.0.5.2").Add("newVersion", "2.1.0.7").Add("outcome", outcome).Text(), {}};
}

// The devices are named by letters: port "ZIR E" at /dev/ttyE while the
// application runs, drive "E:\" in a folder of its own in the bootloader.
class BenchUpgrade : public ::testing::Test {
protected:
    void SetUp() override
    {
        ImageSpec recipe;
        recipe.version = {2, 1, 0, 7};
        ASSERT_TRUE(WriteImage(image, recipe));
    }

    static std::string PortOf(char d) { return std::string("/dev/tty") + d; }
    static std::string Name(char d) { return std::string("ZIR ") + d; }
    std::string Root(char d) const { return (dir / (std::string("drive-") + d)).string(); }

    void AddPort(char d, const std::string& location)
    {
        host.ports.emplace_back(Name(d), PortOf(d));
        host.at[PortOf(d)] = location;
    }

    void AddDrive(char d, const std::string& location)
    {
        fs::create_directories(Root(d));
        std::ofstream(fs::path(Root(d)) / "README.HTM") << "<html></html>\n";
        host.drives.push_back({Root(d), "ZIRBootload", 0, std::string(1, d) + ":\\", std::string(1, d)});
        host.at[Root(d)] = location;
    }

    // Its port goes; its drive comes, where the host places it.
    void Reset(char d)
    {
        std::erase_if(host.ports, [&](const HostPort& p) { return p.id == PortOf(d); });
        AddDrive(d, driveAt[d]);
    }

    // Its drive goes; its port comes back at its place.
    void Restart(char d)
    {
        std::erase_if(host.drives, [&](const HostDrive& r) { return r.root == Root(d); });
        AddPort(d, portAt[d]);
    }

    // Ports at their places, each device's drive to come at `drives`'s.
    void Bench(const std::map<char, std::string>& ports, const std::map<char, std::string>& drives)
    {
        for (const auto& [d, location] : ports)
            AddPort(d, location);
        portAt = ports;
        driveAt = drives;
    }

    Step Does(std::function<void()> act) { return {"", std::move(act)}; }

    // A copy by location that resets its device after `wait` reads and
    // finds no drive at its place.
    Script LosesItsDrive(char d, int wait = 0)
    {
        Script s(static_cast<std::size_t>(wait));
        s.push_back(Does([this, d] { Reset(d); }));
        s.insert(s.end(), {Log("Resetting target."), Log("ZIRBootload not found."), Outcome("failed")});
        return s;
    }

    Script FailsOnItsDrive(char d)
    {
        return {Does([this, d] { Reset(d); }), Log("ZIRBootload found at " + std::string(1, d) + ":\\"),
                Log("Error: the drive is write-protected."), Outcome("failed")};
    }

    Script Upgrades(char d)
    {
        return {Does([this, d] { Reset(d); }), Log("ZIRBootload found at " + std::string(1, d) + ":\\"),
                Does([this, d] { Restart(d); }), Log("Upgrade successful."), Outcome("succeeded")};
    }

    // Not found at first; the user's power cycle brings the drive.
    Script FindsItAfterAPowerCycle(char d)
    {
        return {Log("ZIRBootload not found."),
                Log("Please remove power from the device."),
                Does([this, d] { Reset(d); }),
                Log("ZIRBootload found at " + std::string(1, d) + ":\\"),
                Does([this, d] { Restart(d); }),
                Log("Upgrade successful."),
                Outcome("succeeded")};
    }

    // A copy by drive: the ports of `back` come back while it runs.
    Script WritesDrive(const std::string& back, const std::string& outcome = "succeeded")
    {
        return {Does([this, back] {
                    for (char d : back)
                        Restart(d);
                }),
                Log(outcome == "succeeded" ? "Upgrade successful." : "ZIRBootload not found."),
                Outcome(outcome.c_str())};
    }

    // What a copy works on: "usb1/1-2" (by location), "port E", "drive E".
    std::string KeyOf(const std::vector<std::string>& args) const
    {
        const std::string& how = args.at(2);
        const std::string& what = args.at(3);
        if (how == "--usb-location")
            return what;
        return (how == "--port" ? "port " : "drive ") + std::string(1, what.back());
    }

    // The survey's copies answer for a KZ device at 1.0.5.2; the others play
    // their script, an upgrade that succeeds when none is set.
    std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& args)
    {
        if (args.at(0) == "list") {
            const std::string& path = args.at(2);
            const std::string listing = SurveyListing(path);
            return std::make_unique<ScriptedCopy>("list " + path, Script{{listing, {}}}, surveyed);
        }
        const std::string key = KeyOf(args);
        const auto it = scripts.find(key);
        return std::make_unique<ScriptedCopy>(key, it == scripts.end() ? Script{Outcome("succeeded")} : it->second,
                                              journal);
    }

    struct Run {
        int status;
        std::map<std::string, std::string> outcomes; // device -> the table's outcome
        Lines notes;
        std::string out;
    };

    Run Upgrade()
    {
        BenchRequest request;
        request.image = image.string();
        request.yes = true;
        request.startCopy = [this](const std::vector<std::string>& args, std::string&) { return Start(args); };
        request.waitForCopies = [](const std::vector<ChildProcess*>&, int) {};
        std::ostringstream lines;
        std::ostringstream notes;
        Run run;
        {
            ConsoleOutput out(lines, notes, ConsoleOutput::Mode::Pipe);
            run.status = RunBenchUpgrade(host, request, out, interrupted);
        }
        run.out = lines.str();
        std::istringstream in(run.out);
        bool table = false;
        for (std::string line; std::getline(in, line);) {
            if (table)
                run.outcomes[line.substr(0, line.find("  "))] = line.substr(line.rfind("  ") + 2);
            table = table || line.starts_with("DEVICE ");
        }
        std::istringstream noted(notes.str());
        for (std::string line; std::getline(noted, line);)
            run.notes.push_back(line);
        return run;
    }

    TempDir dir;
    fs::path image = dir / "KZ_2_1_0_7.BIN";
    BenchHost host;
    std::map<char, std::string> portAt;
    std::map<char, std::string> driveAt;
    std::map<std::string, Script> scripts; // by KeyOf
    Lines journal;                         // the upgrades' copies started and ended
    Lines surveyed;                        // the survey's
    std::atomic<bool> interrupted{false};
};

// Only a drive the survey finds without a place tells that the host cannot
// place the drives that appear after the resets: then every device goes one
// after another. A port without a place of its own goes after the others,
// which still run side by side.
TEST_F(BenchUpgrade, OnlyADriveWithoutAPlaceMakesEveryDeviceWait)
{
    struct Case {
        const char* name;
        std::map<char, std::string> ports;  // at their places
        std::map<char, std::string> drives; // in the bootloader at the survey, at their places
        Lines journal;
        Lines notes;
    };
    const Case cases[] = {
        {"a drive at a place of its own",
         {{'E', "usb1/1-1"}, {'F', "usb1/1-2"}},
         {{'H', "usb1/1-4"}},
         {"start usb1/1-1", "start usb1/1-2", "start usb1/1-4", "end usb1/1-1", "end usb1/1-2", "end usb1/1-4"},
         {}},
        {"a port the host cannot place",
         {{'E', "usb1/1-1"}, {'F', "usb1/1-2"}, {'G', ""}},
         {},
         {"start usb1/1-1", "start usb1/1-2", "end usb1/1-1", "end usb1/1-2", "start port G", "end port G"},
         {}},
        {"two ports at one place",
         {{'E', "usb1/1-9"}, {'F', "usb1/1-9"}, {'G', "usb1/1-3"}, {'H', "usb1/1-4"}},
         {},
         {"start usb1/1-3", "start usb1/1-4", "end usb1/1-3", "end usb1/1-4", "start port E", "end port E",
          "start port F", "end port F"},
         {}},
        {"a drive the host cannot place",
         {{'E', "usb1/1-1"}, {'F', "usb1/1-2"}},
         {{'H', ""}},
         {"start port E", "end port E", "start port F", "end port F", "start drive H", "end drive H"},
         {"This host cannot tell where a bootloader drive hangs on the USB tree: the devices are upgraded one after "
          "another."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host = BenchHost{};
        journal.clear();
        Bench(c.ports, {});
        for (const auto& [d, location] : c.drives)
            AddDrive(d, location);
        const Run run = Upgrade();
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_EQ(journal, c.journal);
        EXPECT_EQ(run.notes, c.notes);
        EXPECT_EQ(run.outcomes.size(), c.ports.size() + c.drives.size()) << run.out;
    }
}

// A host that places ports but not drives: every device at work by its
// place loses its drive, and each drive that appeared is upgraded alone. Its
// outcome goes to the one device whose port came back meanwhile; to none
// when none or several came back, nor to one already told its outcome.
TEST_F(BenchUpgrade, EachDrivesOutcomeGoesToTheOneDeviceWhosePortCameBack)
{
    struct DriveRun {
        char drive;
        std::string back; // the devices whose ports come back meanwhile
        const char* outcome;
        bool interrupts; // Ctrl+C comes as it runs
    };
    struct Case {
        const char* name;
        std::string resets; // the order the devices' drives appear in
        std::vector<DriveRun> runs;
        std::map<std::string, std::string> outcomes;
        Lines notes;
    };
    const std::string all = "This host cannot tell where 3 devices' drives hang on the USB tree: each drive that "
                            "appeared is upgraded alone and counts for the device whose port comes back after it";
    const std::string told = " belongs to no device of the bench that can be told: no port, or more than one, came "
                             "back at their locations";
    const std::string none = " not upgraded again: none of the drives that appeared proved to be its own";
    const std::string stopped = " not upgraded again: interrupted";
    const std::string lastOfG = "[ZIR G] upgraded by G:\\, the last drive that appeared, as the only device left "
                                "without its own";
    const Case cases[] = {
        // The last drive needs no port to prove whose it is.
        {"each drive brings its own port back",
         "EFG",
         {{'E', "E", "succeeded", false}, {'F', "F", "succeeded", false}, {'G', "G", "succeeded", false}},
         {{"ZIR E", "succeeded"}, {"ZIR F", "succeeded"}, {"ZIR G", "succeeded"}},
         {all, "[E:\\] was the drive of ZIR E: its port came back at usb1/1-1",
          "[F:\\] was the drive of ZIR F: its port came back at usb1/1-2", lastOfG}},
        // F's drive was written, and E gave up its bootloader meanwhile: the
        // first device whose port came back is not the one written.
        {"two ports come back during one drive's upgrade",
         "FGE",
         {{'F', "EF", "succeeded", false}, {'G', "G", "succeeded", false}, {'E', "", "failed", false}},
         {{"ZIR E", "failed"}, {"ZIR F", "failed"}, {"ZIR G", "succeeded"}},
         {all, "[F:\\]" + told, "[G:\\] was the drive of ZIR G: its port came back at usb1/1-3", "[E:\\]" + told,
          "[ZIR E]" + none, "[ZIR F]" + none}},
        {"Ctrl+C during the last drive's upgrade",
         "EFG",
         {{'E', "E", "succeeded", false}, {'F', "F", "succeeded", false}, {'G', "", "interrupted", true}},
         {{"ZIR E", "succeeded"}, {"ZIR F", "succeeded"}, {"ZIR G", "interrupted"}},
         {all, "[E:\\] was the drive of ZIR E: its port came back at usb1/1-1",
          "[F:\\] was the drive of ZIR F: its port came back at usb1/1-2", lastOfG}},
        // The drives after E's are never tried: nothing is said of their
        // ports, and no device is blamed for them.
        {"Ctrl+C during the first drive's upgrade",
         "EFG",
         {{'E', "", "interrupted", true}, {'F', "F", "succeeded", false}, {'G', "G", "succeeded", false}},
         {{"ZIR E", "interrupted"}, {"ZIR F", "interrupted"}, {"ZIR G", "interrupted"}},
         {all, "[E:\\]" + told, "[ZIR E]" + stopped, "[ZIR F]" + stopped, "[ZIR G]" + stopped}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host = BenchHost{};
        scripts.clear();
        interrupted = false;
        Bench({{'E', "usb1/1-1"}, {'F', "usb1/1-2"}, {'G', "usb1/1-3"}}, {});
        for (std::size_t i = 0; i < c.resets.size(); ++i)
            scripts[portAt[c.resets[i]]] = LosesItsDrive(c.resets[i], static_cast<int>(i));
        for (const DriveRun& r : c.runs) {
            Script s = WritesDrive(r.back, r.outcome);
            if (r.interrupts)
                s.insert(s.begin(), Does([this] { interrupted = true; }));
            scripts[std::string("drive ") + r.drive] = s;
        }
        const Run run = Upgrade();
        EXPECT_EQ(run.outcomes, c.outcomes) << run.out;
        EXPECT_EQ(run.notes, c.notes);
    }
}

// Ctrl+C as the copies by location end, after they said they failed and
// before any drive is tried: their outcomes stand, and no drive is upgraded
// or announced as the way to upgrade them.
TEST_F(BenchUpgrade, CtrlCBeforeTheDrivesAreTriedLeavesTheDevicesFailed)
{
    Bench({{'E', "usb1/1-1"}, {'F', "usb1/1-2"}}, {});
    scripts["usb1/1-1"] = LosesItsDrive('E');
    Script f = LosesItsDrive('F', 1);
    f.push_back(Does([this] { interrupted = true; }));
    scripts["usb1/1-2"] = f;
    scripts["drive E"] = WritesDrive("E");
    scripts["drive F"] = WritesDrive("F");

    const Run run = Upgrade();
    EXPECT_EQ(run.outcomes, (std::map<std::string, std::string>{{"ZIR E", "failed"}, {"ZIR F", "failed"}})) << run.out;
    EXPECT_EQ(run.notes, Lines{});
    EXPECT_EQ(journal, (Lines{"start usb1/1-1", "start usb1/1-2", "end usb1/1-1", "end usb1/1-2"}));
}

// Only a device whose copy ended without finding its drive is upgraded again
// by a drive the host cannot place, and only by a bootloader drive that none
// of the devices at a place of its own brought up.
TEST_F(BenchUpgrade, OnlyADeviceThatLostItsDriveIsUpgradedByAnUnplacedDrive)
{
    enum class Play { Upgrades, FailsOnItsDrive, LosesItsDrive, FindsItAfterAPowerCycle };
    // What else the host lists: a USB stick it cannot place, or a device G
    // at usb1/1-3 that waits in its bootloader at the survey.
    enum class Beside { Nothing, Stick, DeviceOnItsDrive };
    struct Case {
        const char* name;
        Play e;             // at usb1/1-1
        Play f;             // at usb1/1-2
        std::string placed; // the devices whose drives the host places
        Beside beside;
        std::map<std::string, std::string> outcomes;
        Lines notes;
    };
    const std::string byItsDrive = "[ZIR F] this host cannot tell where its drive hangs on the USB tree: upgraded by "
                                   "F:\\, the only drive that appeared after its reset";
    const Case cases[] = {
        {"a device that failed on its own drive",
         Play::FailsOnItsDrive,
         Play::Upgrades,
         "EF",
         Beside::Nothing,
         {{"ZIR E", "failed"}, {"ZIR F", "succeeded"}},
         {}},
        {"a device that found its drive after a power cycle",
         Play::FindsItAfterAPowerCycle,
         Play::Upgrades,
         "EF",
         Beside::Nothing,
         {{"ZIR E", "succeeded"}, {"ZIR F", "succeeded"}},
         {}},
        {"beside the placed drive of a device that failed on it",
         Play::FailsOnItsDrive,
         Play::LosesItsDrive,
         "E",
         Beside::Nothing,
         {{"ZIR E", "failed"}, {"ZIR F", "succeeded"}},
         {byItsDrive}},
        {"beside a USB stick the host cannot place",
         Play::Upgrades,
         Play::LosesItsDrive,
         "E",
         Beside::Stick,
         {{"ZIR E", "succeeded"}, {"ZIR F", "succeeded"}},
         {byItsDrive}},
        {"beside a device that was on its drive at the survey",
         Play::Upgrades,
         Play::LosesItsDrive,
         "E",
         Beside::DeviceOnItsDrive,
         {{"ZIR E", "succeeded"}, {"ZIR F", "succeeded"}, {"G:\\", "succeeded"}},
         {byItsDrive}},
    };
    const auto play = [this](Play p, char d) {
        switch (p) {
        case Play::Upgrades:
            return Upgrades(d);
        case Play::FailsOnItsDrive:
            return FailsOnItsDrive(d);
        case Play::LosesItsDrive:
            return LosesItsDrive(d);
        case Play::FindsItAfterAPowerCycle:
            return FindsItAfterAPowerCycle(d);
        }
        return Script{};
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host = BenchHost{};
        scripts.clear();
        const std::map<char, std::string> places = {{'E', "usb1/1-1"}, {'F', "usb1/1-2"}};
        std::map<char, std::string> drives;
        for (char d : c.placed)
            drives[d] = places.at(d);
        Bench(places, drives);
        if (c.beside == Beside::Stick) {
            fs::create_directories(dir / "stick");
            host.drives.push_back({(dir / "stick").string(), "KINGSTON", 1 << 30, "K:\\", "K"});
        } else if (c.beside == Beside::DeviceOnItsDrive) {
            AddDrive('G', "usb1/1-3");
            portAt['G'] = "usb1/1-3";
            scripts["usb1/1-3"] = {Log("ZIRBootload found at G:\\"), Does([this] { Restart('G'); }),
                                   Log("Upgrade successful."), Outcome("succeeded")};
        }
        scripts["usb1/1-1"] = play(c.e, 'E');
        scripts["usb1/1-2"] = play(c.f, 'F');
        scripts["drive F"] = WritesDrive("F");
        const Run run = Upgrade();
        EXPECT_EQ(run.outcomes, c.outcomes) << run.out;
        EXPECT_EQ(run.notes, c.notes);
    }
}

} // namespace
