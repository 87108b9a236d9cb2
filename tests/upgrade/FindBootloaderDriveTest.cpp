/*
 * Runs the dialog's search for the bootloader drive against hosts whose drives are folders in a
 * temporary directory, and checks the result, the log lines, the pauses and the drive the dialog
 * remembers. The table-driven tests use a recording host that lists just the drives it is given;
 * the last fixture uses a simulated host that finds drives in the directory. The global
 * g_firstSearch decides whether a failed search gives up at once or pauses and tries again, so
 * each fixture resets it and the tests set it on purpose.
 */
#include "gui/qt/DialogBuilder.h"
#include "gui/qt/QtKelUpgraderDlg.h"
#include "res/DialogTemplate.h"
#include "sim/SimulatedDrive.h"
#include "sim/SimulatedHost.h"
#include "support/FakeModalUi.h"
#include "support/RecordingHost.h"
#include "support/TempDir.h"
#include "upgrade/BootloaderSearch.h"

#include <QListWidget>

#include <fstream>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

using Lines = std::vector<std::string>;

// Returns the whole log since the dialog was made, so a test that searches twice sees the lines of
// both searches in order.
Lines LogOf(const QtKelUpgraderDlg& dlg)
{
    Lines lines;
    auto* log = FindControlAs<QListWidget>(dlg, ControlId::kLog);
    for (int i = 0; i < log->count(); ++i)
        lines.push_back(log->item(i)->text().toStdString());
    return lines;
}

class FindBootloaderDriveTest : public ::testing::Test {
protected:
    // The flag is global and outlives the dialog; a search that fails leaves it false, which would
    // give the next test a pause and a retry.
    void SetUp() override { g_firstSearch = true; }
    void TearDown() override { g_firstSearch = true; }

    // A drive on the recording host whose root is a real folder.
    HostDrive Drive(const std::string& letter, std::optional<std::string> label = "ZIRBootload", bool readme = true)
    {
        const fs::path root = dir / letter;
        fs::create_directories(root);
        if (readme)
            std::ofstream(root / "README.HTM") << "Version  : 1.0.5.2\n";
        // The root is the real folder, where the readme is looked for, while the log is expected
        // to show the "E:\" form. A label of nullopt stands for one that could not be read.
        return {root.string(), std::move(label), 0, letter + ":\\", letter};
    }

    TempDir dir;
    RecordingHost host;
    FakeModalUi ui;
    // Declared after host and ui because it is built from them: members are destroyed in reverse
    // order, so the dialog goes first.
    QtKelUpgraderDlg dlg{host, ui};
};

// Which failure the search under test would be: the first one ends the search, a later one pauses
// and searches once more.
enum class Retry { FirstFailure, LaterFailure };

struct SearchCase {
    const char* name;
    Retry when;
    bool presentAtStart;
    // The drive is listed from within the pause, so it can be found only by a second pass.
    bool attachedDuringPause;
    Lines lines;
    bool found;
    // The expected pauses in milliseconds; empty when the search must not wait.
    std::vector<long long> sleeps;
};

class FindBootloaderDriveSequence : public FindBootloaderDriveTest, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(FindBootloaderDriveSequence, WritesTheLinesAndPausesOnlyToRetry)
{
    const SearchCase& c = GetParam();
    g_firstSearch = c.when == Retry::FirstFailure;
    const HostDrive e = Drive("E");
    if (c.presentAtStart)
        host.SetDrives({e});
    // In FirstFailureGivesUpAtOnce this is set although no pause may come: were there one, E would
    // be listed and found, and the case would fail.
    if (c.attachedDuringPause)
        host.OnSleep([&](std::chrono::milliseconds) { host.SetDrives({e}); });
    // Left in place so that a failed search has to clear it and a successful one has to replace F
    // with E.
    dlg.m_bootDrive = Drive("F"); // an earlier search's find

    EXPECT_EQ(dlg.FindBootloaderDrive(true), c.found);
    EXPECT_EQ(LogOf(dlg), c.lines);
    EXPECT_EQ(host.Sleeps(), c.sleeps);
    EXPECT_EQ(dlg.m_bootDrive.has_value(), c.found);
    if (c.found) {
        EXPECT_EQ(dlg.m_bootDrive->boxName, "E");
    }
    // Says that a failure must leave the flag false; after a success either value passes here.
    EXPECT_FALSE(g_firstSearch && !c.found);
}

// LaterFailureFoundByTheRetry, step by step: the flag is false and no drive is listed, so the
// first pass fails; the 8000 ms pause lists E; the second pass finds it. LaterFailureRetryFailsToo
// has a single 8000, which shows that there is one retry and no more, and its log ends with
// "Aborted." and a blank line.
INSTANTIATE_TEST_SUITE_P(
    Table, FindBootloaderDriveSequence,
    ::testing::Values(
        SearchCase{"Found", Retry::LaterFailure, true, false, {"ZIRBootload found at E:\\"}, true, {}},
        SearchCase{
            "FirstFailureGivesUpAtOnce", Retry::FirstFailure, false, true, {"ZIRBootload not found."}, false, {}},
        SearchCase{"LaterFailureFoundByTheRetry",
                   Retry::LaterFailure,
                   false,
                   true,
                   {"ZIRBootload not found.", "Retrying.", "ZIRBootload found at E:\\"},
                   true,
                   {8000}},
        SearchCase{"LaterFailureRetryFailsToo",
                   Retry::LaterFailure,
                   false,
                   false,
                   {"ZIRBootload not found.", "Retrying.", "ZIRBootload not found.", "Aborted.", ""},
                   false,
                   {8000}}),
    [](const auto& info) { return std::string(info.param.name); });

// A drive nobody mounted: mounted through the host, then searched again.
struct MountCase {
    const char* name;
    DriveMount::Outcome outcome;
    bool appears; // the mount makes the drive listed
    Lines lines;
};

class FindBootloaderDriveMount : public FindBootloaderDriveTest, public ::testing::WithParamInterface<MountCase> {};

TEST_P(FindBootloaderDriveMount, MountsALabelledDriveNobodyMountedAndSaysSo)
{
    const MountCase& c = GetParam();
    // Collects every label the host is asked to mount. One entry is expected in each case, so a
    // refused mount must not be tried again.
    std::vector<std::string> asked;
    host.onMountDrive = [&](const std::string& label) {
        asked.push_back(label);
        // Listed only once the mount is asked for: the drive is found only if the dialog reads the
        // list again afterwards.
        if (c.appears)
            host.SetDrives({Drive("E")});
        // The text is the mount point on success and the reason otherwise. NoSuchDrive gets a
        // reason too, yet its expected log has no line for it: having nothing to mount is not
        // reported as an error.
        return DriveMount{c.outcome, c.outcome == DriveMount::Outcome::Mounted ? "/media/u/ZIRBootload"
                                                                               : "Not authorized to perform operation"};
    };
    EXPECT_EQ(dlg.FindBootloaderDrive(false), c.appears);
    EXPECT_EQ(LogOf(dlg), c.lines);
    EXPECT_EQ(asked, (std::vector<std::string>{"ZIRBootload"}));
}

INSTANTIATE_TEST_SUITE_P(
    EveryOutcome, FindBootloaderDriveMount,
    ::testing::Values(MountCase{"Mounted",
                                DriveMount::Outcome::Mounted,
                                true,
                                {"Mounted the ZIRBootload drive at /media/u/ZIRBootload.",
                                 "ZIRBootload found at E:\\"}},
                      MountCase{"Refused",
                                DriveMount::Outcome::Refused,
                                false,
                                {"Cannot mount the ZIRBootload drive: Not authorized to perform operation.",
                                 "ZIRBootload not found."}},
                      MountCase{"NoSuchDrive", DriveMount::Outcome::NoSuchDrive, false, {"ZIRBootload not found."}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FindBootloaderDriveTest, AMountedDriveIsNeverMountedAgain)
{
    host.SetDrives({Drive("E")});
    // The return type is spelled out because it cannot be deduced from the empty braces.
    host.onMountDrive = [](const std::string&) -> DriveMount {
        ADD_FAILURE() << "a listed drive was mounted again";
        return {};
    };
    EXPECT_TRUE(dlg.FindBootloaderDrive(false));
}

TEST_F(FindBootloaderDriveTest, SuccessKeepsTheFirstSearchFlagAndNoRetryIsSingle)
{
    host.SetDrives({Drive("E")});
    ASSERT_TRUE(dlg.FindBootloaderDrive(true));
    EXPECT_TRUE(g_firstSearch);

    host.SetDrives({});
    // The earlier success left the flag true, so this failure ends at once and turns it false.
    EXPECT_FALSE(dlg.FindBootloaderDrive(true)); // the first failure, though not the first search
    EXPECT_FALSE(g_firstSearch);
    // With the flag now false, passing true would pause and retry; false keeps it to one pass,
    // which the empty list of sleeps confirms.
    EXPECT_FALSE(dlg.FindBootloaderDrive(false));
    EXPECT_EQ(LogOf(dlg), (Lines{"ZIRBootload found at E:\\", "ZIRBootload not found.", "ZIRBootload not found."}));
    EXPECT_TRUE(host.Sleeps().empty());
    EXPECT_FALSE(dlg.m_bootDrive);
}

struct CandidateCase {
    const char* name;
    std::optional<std::string> label;
    bool readme;
    bool found;
};

class FindBootloaderDriveLabel : public FindBootloaderDriveTest, public ::testing::WithParamInterface<CandidateCase> {};

TEST_P(FindBootloaderDriveLabel, NeedsTheExactLabelAndTheReadme)
{
    const CandidateCase& c = GetParam();
    // A rejected drive then ends the search after one pass, with no pause or retry.
    g_firstSearch = true;
    host.SetDrives({Drive("D", c.label, c.readme)});
    EXPECT_EQ(dlg.FindBootloaderDrive(true), c.found);
}

// The near misses differ from the right label in case, by one character more or by one fewer, so a
// comparison that ignores case, trims or looks at a prefix fails here. NoReadme has the right
// label and is still refused.
INSTANTIATE_TEST_SUITE_P(Table, FindBootloaderDriveLabel,
                         ::testing::Values(CandidateCase{"Exact", "ZIRBootload", true, true},
                                           CandidateCase{"NoReadme", "ZIRBootload", false, false},
                                           CandidateCase{"Capitals", "ZIRBOOTLOAD", true, false},
                                           CandidateCase{"TrailingSpace", "ZIRBootload ", true, false},
                                           CandidateCase{"TrailingDigit", "ZIRBootload1", true, false},
                                           CandidateCase{"Shorter", "ZIRBootloa", true, false},
                                           CandidateCase{"Empty", "", true, false},
                                           CandidateCase{"Unreadable", std::nullopt, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Through the simulated host's directory, as the simulated device attaches.
class FindBootloaderDriveSimulated : public FindBootloaderDriveTest {
protected:
    // Works on the inherited temporary directory, which is built before it and destroyed after it.
    // The tests here use simDlg, not the inherited dlg.
    SimulatedHost simHost{dir.Path(), 0.05}; // the 8 s pause takes 400 ms
    QtKelUpgraderDlg simDlg{simHost, ui};
};

TEST_F(FindBootloaderDriveSimulated, LowerLetterWinsAndLettersBeforeDAreNeverSeen)
{
    SimulatedDrive c(dir.Path(), 'C', SimulatedDrive::Bootloader());
    SimulatedDrive g(dir.Path(), 'G', SimulatedDrive::Bootloader());
    SimulatedDrive e(dir.Path(), 'E', SimulatedDrive::Bootloader());
    SimulatedDrive d(dir.Path(), 'D', SimulatedDrive::Labelled("ZIRBootload "));
    // G is attached before E, so the order of attachment cannot explain why E wins. D has a lower
    // letter but a trailing space in its label, and is passed over.
    for (SimulatedDrive* drive : {&c, &g, &e, &d})
        drive->Attach();
    ASSERT_TRUE(simDlg.FindBootloaderDrive(true));
    EXPECT_EQ(simDlg.m_bootDrive->boxName, "E");
    EXPECT_EQ(fs::path(simDlg.m_bootDrive->root), e.Root());

    e.Detach();
    g.Detach();
    // C is still attached with a proper bootloader drive and is not found. The flag is still true
    // after the success, so there is no retry.
    EXPECT_FALSE(simDlg.FindBootloaderDrive(true));
    EXPECT_EQ(LogOf(simDlg), (Lines{"ZIRBootload found at E:\\", "ZIRBootload not found."}));
}

TEST_F(FindBootloaderDriveSimulated, DriveAppearingDuringThePauseIsFound)
{
    // Without this the first failure would end the search before any pause.
    g_firstSearch = false;
    SimulatedDrive g(dir.Path(), 'G', SimulatedDrive::Kz1());
    // The first pass is over once "Retrying." is written; the pause follows.
    QObject::connect(&simDlg, &QtKelUpgraderDlg::LogLineAdded, [&g](const QString& line) {
        // The connection has no receiver object, so the slot runs directly within the signal, and
        // G is attached before the dialog goes on.
        if (line == "Retrying.")
            g.Attach();
    });
    EXPECT_TRUE(simDlg.FindBootloaderDrive(true));
    EXPECT_EQ(LogOf(simDlg), (Lines{"ZIRBootload not found.", "Retrying.", "ZIRBootload found at G:\\"}));
    EXPECT_EQ(fs::path(simDlg.m_bootDrive->root), g.Root());
}

} // namespace
