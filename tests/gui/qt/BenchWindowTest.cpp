// The bench window on Qt, in-process against simulated devices, each
// upgraded by a real copy of the console program: located devices and a
// KZ1 left alone with its reason, a power cycle asked in its own row while
// the others finish, a device pulled mid-copy, Stop in the middle, a host
// that cannot tell USB locations, and sixteen devices each with its own
// outcome.
#include "gui/qt/DialogBuilder.h"
#include "gui/qt/QtBenchWindow.h"
#include "gui/qt/SpokenStatus.h"
#include "res/DialogTemplate.h"
#include "sim/ImageBuilder.h"
#include "sim/SimulatedDevice.h"
#include "sim/SimulatedHost.h"
#include "support/FakeModalUi.h"
#include "support/TempDir.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Lines = std::vector<std::string>;

// The devices run faster than the copies wait for them, so that a busy
// machine cannot make a copy's only drive search come too early.
constexpr double kDeviceScale = 0.02;
constexpr const char* kCopyScale = "0.1";
constexpr int kPatienceMs = 120000;

class BenchWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(hostDir);
        ImageSpec recipe;
        recipe.version = {2, 1, 0, 7};
        ASSERT_TRUE(WriteImage(image, recipe));
    }

    void TearDown() override
    {
        window.reset();
        devices.clear();
    }

    // Device `n` (0 for COM5 and drive E) at `location`.
    SimulatedDevice& Add(int n, const std::string& location, bool kz1 = false, bool noRestart = false,
                         const char* fault = nullptr)
    {
        SimulatedDevice::Options o;
        o.friendlyName = "ZIR Virtual Port (COM" + std::to_string(5 + n) + ")";
        o.driveLetter = static_cast<char>('E' + n);
        o.usbLocation = location;
        o.timeScale = kDeviceScale;
        o.faults.noRestart = noRestart;
        if (fault) {
            EXPECT_TRUE(SimulatedDevice::ApplyFault(fault, o)) << fault;
        }
        if (kz1) {
            o.installed.family = 0xDD04;
            o.installed.version = {1, 2, 0, 0};
        }
        devices.push_back(std::make_unique<SimulatedDevice>(hostDir, o));
        return *devices.back();
    }

    void Open()
    {
        BenchSessionSettings settings;
        settings.program = JTKZ_CLI;
        settings.hostArgs = {"--host", hostDir.string(), "--time-scale", kCopyScale};
        settings.listPause = std::chrono::milliseconds(20);
        window = std::make_unique<QtBenchWindow>(host, ui, settings);
        window->show();
    }

    BenchSession& Session() { return window->Session(); }
    const BenchTable& Table() { return Session().Table(); }
    QTreeWidget* Rows() { return FindControlAs<QTreeWidget>(*window, ControlId::kBenchRows); }
    QPushButton* Button(int id) { return FindControlAs<QPushButton>(*window, id); }

    bool WaitFor(const std::function<bool()>& done, int ms = kPatienceMs) { return QTest::qWaitFor(done, ms); }
    bool Listed(std::size_t n)
    {
        return WaitFor([&] {
            return Table().Rows().size() == n &&
                   std::all_of(Table().Rows().begin(), Table().Rows().end(),
                               [](const BenchRow& r) { return r.listed.device.answered; });
        });
    }

    // What the window shows in a row's column.
    QString Cell(int row, int column) { return Rows()->topLevelItem(row)->text(column); }

    // The row showing `name`.
    const BenchRow& Row(const std::string& name)
    {
        for (const BenchRow& r : Table().Rows())
            if (r.listed.device.name == name)
                return r;
        throw std::runtime_error("no row " + name);
    }

    void ChooseAndUpgrade()
    {
        ui.fileAnswers = {image.string()};
        ui.yesNoAnswers = {kIdYes};
        Button(ControlId::kBenchChooseImage)->click();
        ASSERT_TRUE(Button(ControlId::kBenchUpgrade)->isEnabled());
        Button(ControlId::kBenchUpgrade)->click();
    }

    bool Ended()
    {
        return WaitFor([&] { return !Table().Running(); });
    }

    TempDir dir;
    std::filesystem::path hostDir = dir / "host";
    std::filesystem::path image = dir / "KZ_2_1_0_7.BIN";
    // The window's own answer wait keeps the floor the demo and the copies
    // keep, which a device played on a busy machine needs.
    SimulatedHost host{hostDir, 0.1, std::chrono::milliseconds(300)};
    FakeModalUi ui;
    std::vector<std::unique_ptr<SimulatedDevice>> devices;
    std::unique_ptr<QtBenchWindow> window;
};

TEST_F(BenchWindowTest, ThreeLocatedDevicesUpgradedAndAKz1LeftAloneWithItsReason)
{
    for (int n = 0; n < 3; ++n)
        Add(n, "usb1/1-" + std::to_string(n + 1));
    Add(3, "usb1/1-4", true);
    Open();
    ASSERT_TRUE(Listed(4));
    EXPECT_FALSE(Button(ControlId::kBenchUpgrade)->isEnabled()) << "no image chosen yet";
    EXPECT_EQ(Cell(0, BenchColumn::kDevice), "ZIR Virtual Port (COM5)");
    EXPECT_EQ(Cell(0, BenchColumn::kLocation), "usb1/1-1");
    EXPECT_EQ(Cell(0, BenchColumn::kFamily), "KZ or JT");
    EXPECT_EQ(Cell(0, BenchColumn::kVersion), "1.0.5.2");
    EXPECT_EQ(Cell(0, BenchColumn::kCrc), "0x1A2B");
    EXPECT_EQ(Cell(0, BenchColumn::kTimestamp), "Jan 15 2024 10:20:30");
    EXPECT_EQ(Cell(3, BenchColumn::kFamily), "KZ1");

    ChooseAndUpgrade();
    EXPECT_EQ(Rows()->topLevelItem(3)->checkState(BenchColumn::kDevice), Qt::Unchecked);
    EXPECT_EQ(Cell(3, BenchColumn::kState), "left alone: KZ1 takes its own firmware");
    EXPECT_FALSE(Rows()->topLevelItem(3)->flags() & Qt::ItemIsUserCheckable);
    ASSERT_TRUE(WaitFor([&] { return ui.boxes.size() == 1; }));
    EXPECT_TRUE(ui.boxes[0].text.starts_with("Upgrade 3 devices with KZ_2_1_0_7.BIN?")) << ui.boxes[0].text;
    EXPECT_FALSE(Button(ControlId::kBenchUpgrade)->isEnabled()) << "not twice at once";
    EXPECT_TRUE(Button(ControlId::kBenchStop)->isEnabled());
    ASSERT_TRUE(Ended());

    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(Cell(n, BenchColumn::kState), "succeeded");
        EXPECT_EQ(Cell(n, BenchColumn::kProgress), "100%");
        const Lines& lines = Table().Rows()[static_cast<std::size_t>(n)].lines;
        const std::string drive = std::string("ZIRBootload found at ") + static_cast<char>('E' + n) + ":\\";
        EXPECT_NE(std::find(lines.begin(), lines.end(), drive), lines.end()) << "its own drive";
        EXPECT_EQ(lines.back(), "") << "the single upgrade's last line";
    }
    EXPECT_EQ(Cell(3, BenchColumn::kState), "skipped (other family)");
    const QString summary = FindControlAs<QLabel>(*window, ControlId::kBenchSummary)->text();
    EXPECT_EQ(summary, "Bench done: 3 succeeded, 1 skipped (other family).");
    // Said as well, whatever has the focus: the last of the bench's notifications.
    ASSERT_NE(window->findChild<SpokenStatus*>(), nullptr);
    EXPECT_EQ(window->findChild<SpokenStatus*>()->LastSaid(), summary);
    for (const std::string& e : devices[3]->Events())
        EXPECT_EQ(e.find("reset"), std::string::npos) << "the KZ1 was left alone, yet: " << e;

    // A selected row shows its own lines; a screen reader reads its state.
    Rows()->setCurrentItem(Rows()->topLevelItem(1));
    auto* lines = FindControlAs<QListWidget>(*window, ControlId::kBenchLines);
    ASSERT_EQ(static_cast<std::size_t>(lines->count()), Table().Rows()[1].lines.size());
    EXPECT_EQ(lines->item(0)->text().toStdString(), Table().Rows()[1].lines[0]);
    const QString spoken =
        Rows()->topLevelItem(1)->data(BenchColumn::kDevice, Qt::AccessibleDescriptionRole).toString();
    EXPECT_TRUE(spoken.endsWith(", succeeded")) << spoken.toStdString();
}

// One device stays in its bootloader: its row asks for a power cycle by
// its name and place while the others finish; the user's power cycle then
// brings it up with the image.
TEST_F(BenchWindowTest, APowerCycleIsAskedInItsOwnRowWhileTheOthersFinish)
{
    Add(0, "usb1/1-1");
    SimulatedDevice& stuck = Add(1, "usb1/1-2", false, true);
    Add(2, "usb1/1-3");
    Open();
    ASSERT_TRUE(Listed(3));
    ChooseAndUpgrade();
    const std::string name = "ZIR Virtual Port (COM6)";
    ASSERT_TRUE(WaitFor([&] { return Row(name).request == "Remove power from " + name + " at usb1/1-2."; }));
    ASSERT_TRUE(
        WaitFor([&] { return Row("ZIR Virtual Port (COM5)").outcome && Row("ZIR Virtual Port (COM7)").outcome; }));
    EXPECT_FALSE(Row(name).outcome) << "still waiting for its power";
    EXPECT_EQ(Cell(1, BenchColumn::kState).toStdString(), Row(name).request);

    stuck.PowerOff();
    ASSERT_TRUE(WaitFor([&] { return Row(name).request == "Connect power to " + name + " at usb1/1-2 again."; }));
    stuck.PowerOn();
    ASSERT_TRUE(Ended());
    EXPECT_EQ(Row(name).outcome, BenchOutcome::Succeeded);
    EXPECT_TRUE(Row(name).request.empty());
    EXPECT_TRUE(stuck.WaitForEvent("started application 2.1.0.7", std::chrono::seconds(10)));
}

// Pulled once its image is being copied, a device does not succeed, in its
// own row only; the others are upgraded and the window goes on.
TEST_F(BenchWindowTest, ADevicePulledOnItsWayFailsOnlyItsRow)
{
    Add(0, "usb1/1-1");
    SimulatedDevice& pulled = Add(1, "usb1/1-2", false, true);
    Open();
    ASSERT_TRUE(Listed(2));
    ChooseAndUpgrade();
    const std::string name = "ZIR Virtual Port (COM6)";
    ASSERT_TRUE(WaitFor(
        [&] { return Row(name).state == BenchState::Copying || Row(name).state == BenchState::WaitingForPower; }));
    pulled.PowerOff();
    // Never powered again: its copy waits for it until stopped.
    ASSERT_TRUE(WaitFor([&] { return Row("ZIR Virtual Port (COM5)").outcome.has_value(); }));
    Button(ControlId::kBenchStop)->click();
    ASSERT_TRUE(Ended());
    EXPECT_EQ(Row("ZIR Virtual Port (COM5)").outcome, BenchOutcome::Succeeded);
    EXPECT_NE(Row(name).outcome, BenchOutcome::Succeeded);
    EXPECT_TRUE(window->isVisible());
}

// Stop while one device waits for power and another has not started: the
// first is interrupted, the other never tried, and both say so.
TEST_F(BenchWindowTest, StopInTheMiddleLeavesTheRestUntried)
{
    Add(0, "usb1/1-1", false, true);
    Add(1, ""); // no place of its own: upgraded after the others
    Add(2, "usb1/1-3");
    Open();
    ASSERT_TRUE(Listed(3));
    ChooseAndUpgrade();
    ASSERT_TRUE(WaitFor([&] { return Row("ZIR Virtual Port (COM5)").state == BenchState::WaitingForPower; }));
    Button(ControlId::kBenchStop)->click();
    EXPECT_FALSE(Button(ControlId::kBenchStop)->isEnabled());
    ASSERT_TRUE(Ended());
    EXPECT_EQ(Row("ZIR Virtual Port (COM5)").outcome, BenchOutcome::Interrupted);
    EXPECT_EQ(Row("ZIR Virtual Port (COM6)").outcome, BenchOutcome::Interrupted);
    EXPECT_TRUE(Row("ZIR Virtual Port (COM6)").lines.empty()) << "never started";
    EXPECT_EQ(Cell(1, BenchColumn::kState), "interrupted");
    for (const std::string& e : devices[1]->Events())
        EXPECT_NE(e, "reset");
}

// A host that cannot tell where anything hangs: the devices are upgraded
// one after another, and the bench says so.
TEST_F(BenchWindowTest, AHostWithoutLocationsUpgradesOneAfterAnother)
{
    Add(0, "");
    Add(1, "");
    Open();
    ASSERT_TRUE(Listed(2));
    EXPECT_EQ(Cell(0, BenchColumn::kLocation), "unknown");
    ChooseAndUpgrade();
    ASSERT_TRUE(Ended());
    EXPECT_EQ(Row("ZIR Virtual Port (COM5)").outcome, BenchOutcome::Succeeded);
    EXPECT_EQ(Row("ZIR Virtual Port (COM6)").outcome, BenchOutcome::Succeeded);
}

// Sixteen devices side by side, some of the other family and some silent:
// each row ends with the outcome of its own device, its lines naming its
// own drive, and each upgraded device runs the image.
TEST_F(BenchWindowTest, SixteenDevicesEachWithItsOwnOutcome)
{
    constexpr int kDevices = 16;
    const auto kind = [](int n) { return n % 5 == 4 ? 'k' : n % 7 == 6 ? 's' : 'u'; }; // KZ1, silent, upgraded
    for (int n = 0; n < kDevices; ++n)
        Add(n, "usb1/1-" + std::to_string(n + 1), kind(n) == 'k', false, kind(n) == 's' ? "silent" : nullptr);
    Open();
    ASSERT_TRUE(WaitFor([&] { return Table().Rows().size() == kDevices; }));
    ChooseAndUpgrade();
    ASSERT_TRUE(Ended());
    for (int n = 0; n < kDevices; ++n) {
        SCOPED_TRACE(n);
        const BenchRow& row = Row("ZIR Virtual Port (COM" + std::to_string(5 + n) + ")");
        const std::string drive = std::string("ZIRBootload found at ") + static_cast<char>('E' + n) + ":\\";
        switch (kind(n)) {
        case 'k':
            EXPECT_EQ(row.outcome, BenchOutcome::Skipped);
            EXPECT_TRUE(row.lines.empty());
            break;
        case 's':
            EXPECT_EQ(row.outcome, BenchOutcome::Failed);
            EXPECT_EQ(row.lines, Lines{"JtKzUpgrader Error: Unable to obtain version information from the target."});
            break;
        default:
            EXPECT_EQ(row.outcome, BenchOutcome::Succeeded);
            EXPECT_NE(std::find(row.lines.begin(), row.lines.end(), drive), row.lines.end());
            EXPECT_TRUE(devices[static_cast<std::size_t>(n)]->WaitForEvent("started application 2.1.0.7",
                                                                           std::chrono::seconds(10)));
        }
    }
}

TEST_F(BenchWindowTest, EveryControlHasANameAndTheKeyboardReachesIt)
{
    Add(0, "usb1/1-1");
    Open();
    ASSERT_TRUE(Listed(1));
    for (int id :
         {ControlId::kBenchChooseImage, ControlId::kBenchRows, ControlId::kBenchLines, ControlId::kBenchUpgrade,
          ControlId::kBenchStop, ControlId::kCancel, ControlId::kBenchImage, ControlId::kBenchSummary}) {
        QWidget* w = FindControl(*window, id);
        ASSERT_NE(w, nullptr) << id;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        ASSERT_NE(a, nullptr) << id;
        EXPECT_FALSE(a->text(QAccessible::Name).isEmpty()) << id;
    }
    // Tab order: the image, the rows, their lines, then the commands.
    Lines order;
    QWidget* w = FindControl(*window, ControlId::kBenchChooseImage);
    for (int i = 0; i < 6; ++i) {
        order.push_back(QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name).toStdString());
        w = w->nextInFocusChain();
        while (w && !(w->focusPolicy() & Qt::TabFocus))
            w = w->nextInFocusChain();
    }
    EXPECT_EQ(order,
              (Lines{"Choose image\u2026", "Devices", "Lines of the selected device", "Upgrade", "Stop", "Close"}));

    // Space on the current row checks it, once an image allows it.
    ui.fileAnswers = {image.string()};
    Button(ControlId::kBenchChooseImage)->click();
    Rows()->setFocus();
    Rows()->setCurrentItem(Rows()->topLevelItem(0));
    ASSERT_EQ(Rows()->topLevelItem(0)->checkState(0), Qt::Checked);
    QTest::keyClick(Rows(), Qt::Key_Space);
    EXPECT_EQ(Rows()->topLevelItem(0)->checkState(0), Qt::Unchecked);
    EXPECT_FALSE(Table().Rows()[0].checked);
    EXPECT_FALSE(Button(ControlId::kBenchUpgrade)->isEnabled());
}

// Rows that appear while the user is on a command leave the focus there,
// and no row becomes current: Qt 6.4 tells a screen reader that a new
// current row has the focus, and Orca read a row the user never went to.
TEST_F(BenchWindowTest, RowsThatAppearLeaveTheFocusWhereItWas)
{
    Add(0, "usb1/1-1");
    Open();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ASSERT_TRUE(Listed(1));
    QTest::qWait(50);
    EXPECT_EQ(QApplication::focusWidget(), Button(ControlId::kBenchChooseImage));
    Add(1, "usb1/1-2");
    ASSERT_TRUE(Listed(2));
    QTest::qWait(50);
    EXPECT_EQ(QApplication::focusWidget(), Button(ControlId::kBenchChooseImage));
    EXPECT_EQ(Rows()->currentItem(), nullptr);

    // The table that gets the focus has a current row, read with its state.
    Rows()->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(WaitFor([&] { return Rows()->currentItem() != nullptr; }));
    EXPECT_EQ(Rows()->currentItem(), Rows()->topLevelItem(0));
}

// Closing while the bench runs asks first: No keeps it; Yes stops every
// copy and closes once they have ended.
TEST_F(BenchWindowTest, ClosingWhileRunningAsksAndStops)
{
    Add(0, "usb1/1-1", false, true);
    Open();
    ASSERT_TRUE(Listed(1));
    ChooseAndUpgrade();
    ASSERT_TRUE(WaitFor([&] { return Table().Rows()[0].state == BenchState::WaitingForPower; }));
    ui.yesNoAnswers = {kIdNo};
    window->close();
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(Table().Running());
    ui.yesNoAnswers = {kIdYes};
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(Table().Running());
    EXPECT_EQ(Table().Rows()[0].outcome, BenchOutcome::Interrupted);
    EXPECT_EQ(ui.boxes.size(), 3u);
}

} // namespace
