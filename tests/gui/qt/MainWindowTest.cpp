#include "gui/qt/DialogBuilder.h"
#include "gui/qt/ProgramIcon.h"
#include "gui/qt/QtKelUpgraderDlg.h"
#include "gui/qt/QtModalUi.h"
#include "gui/qt/SpokenStatus.h"
#include "res/DialogTemplate.h"
#include "support/FakeModalUi.h"
#include "support/RecordingHost.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

class MainWindowTest : public ::testing::Test {
protected:
    RecordingHost host;
    FakeModalUi ui;
    QtKelUpgraderDlg dlg{host, ui};

    QPushButton* Button(int id) { return FindControlAs<QPushButton>(dlg, id); }
};

TEST(DialogUnits, PixelsFollowFromFontMetrics)
{
    const DialogBaseUnits units{7, 15};
    EXPECT_EQ(ToPixels({97, 134, 50, 14}, units), QRect(170, 251, 88, 26));
    EXPECT_EQ(ToPixels({0, 0, 300, 155}, units).size(), QSize(525, 291));
    // Halves round away from zero, as Windows' MulDiv does.
    EXPECT_EQ(ToPixels({2, 4, 0, 0}, DialogBaseUnits{6, 3}).topLeft(), QPoint(3, 2));
}

TEST(DialogUnits, BaseUnitsGrowWithTheFont)
{
    QFont small = QApplication::font();
    small.setPointSize(8);
    QFont large = small;
    large.setPointSize(16);
    const DialogBaseUnits a = BaseUnitsOf(small);
    const DialogBaseUnits b = BaseUnitsOf(large);
    EXPECT_GT(a.x, 0);
    EXPECT_GT(a.y, 0);
    EXPECT_GT(b.x, a.x);
    EXPECT_GT(b.y, a.y);
    EXPECT_EQ(a.y, QFontMetrics(small).height());
}

TEST_F(MainWindowTest, ControlsSitWhereTheTemplateSays)
{
    const DialogTemplate& t = MainWindowTemplate();
    const DialogBaseUnits units = BaseUnitsOf(dlg.font());
    EXPECT_EQ(dlg.size(), ToPixels({0, 0, t.cx, t.cy}, units).size());
    EXPECT_EQ(dlg.minimumSize(), dlg.maximumSize()); // no resizing

    // The template's controls, and the unseen status a screen reader hears.
    QList<QWidget*> children = dlg.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(children.removeIf([](QWidget* w) { return qobject_cast<SpokenStatus*>(w) != nullptr; }), 1);
    ASSERT_EQ(children.size(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(children[i]->geometry(), ToPixels(t.controls[static_cast<std::size_t>(i)].rect, units)) << i;

    auto* version = qobject_cast<QLabel*>(children[4]);
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->text(), "Version 1.05");
    EXPECT_TRUE(version->alignment() & Qt::AlignRight);
    EXPECT_EQ(version->geometry().right(), FindControl(dlg, ControlId::kLog)->geometry().right());
}

TEST_F(MainWindowTest, CaptionsFlagsAndInitialStates)
{
    EXPECT_EQ(dlg.windowTitle(), "JtKzUpgrader");
    const Qt::WindowFlags flags = dlg.windowFlags();
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);

    const struct {
        int id;
        const char* caption;
        bool enabled;
    } expected[] = {{ControlId::kUpgrade, "&Upgrade", true},
                    {ControlId::kOk, "E&xit", false},
                    {ControlId::kOpen, "&Open...", true},
                    {ControlId::kHelp, "&Help", true}};
    for (const auto& e : expected) {
        QPushButton* b = Button(e.id);
        ASSERT_NE(b, nullptr) << e.id;
        EXPECT_EQ(b->text(), e.caption);
        EXPECT_EQ(b->isEnabled(), e.enabled) << e.caption;
        EXPECT_EQ(b->isDefault(), e.id == ControlId::kUpgrade) << e.caption;
    }
    auto* log = FindControlAs<QListWidget>(dlg, ControlId::kLog);
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->count(), 0);
    EXPECT_EQ(log->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_TRUE(log->focusPolicy() & Qt::TabFocus); // its lines can be reviewed
}

TEST_F(MainWindowTest, OpensOnUpgradeAndTabsInReadingOrder)
{
    dlg.show();
    QApplication::setActiveWindow(&dlg);
    EXPECT_EQ(dlg.focusWidget(), Button(ControlId::kUpgrade));
    const auto tabs = [this] {
        QWidget* w = FindControl(dlg, ControlId::kLog);
        std::vector<int> order;
        for (int i = 0; i < 6; ++i) {
            order.push_back(w->property("controlId").toInt());
            w = w->nextInFocusChain();
            while (!(w->focusPolicy() & Qt::TabFocus) || !w->isEnabled())
                w = w->nextInFocusChain();
        }
        return order;
    };
    using namespace ControlId;
    // Exit is disabled, so tabbing passes it by.
    EXPECT_EQ(tabs(), (std::vector<int>{kLog, kOpen, kUpgrade, kHelp, kLog, kOpen}));
    dlg.EnableCommands(true);
    EXPECT_EQ(tabs(), (std::vector<int>{kLog, kOpen, kUpgrade, kHelp, kOk, kLog}));
}

TEST_F(MainWindowTest, TheFocusMovesToTheLogWhileTheCommandsAreDisabled)
{
    dlg.show();
    QApplication::setActiveWindow(&dlg);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    for (const int id : {ControlId::kOpen, ControlId::kUpgrade, ControlId::kHelp, ControlId::kOk}) {
        dlg.EnableCommands(true);
        Button(id)->setFocus();
        ASSERT_TRUE(Button(id)->hasFocus()) << id;
        dlg.EnableCommands(false);
        EXPECT_TRUE(FindControl(dlg, ControlId::kLog)->hasFocus()) << id;
    }
}

TEST_F(MainWindowTest, EnableCommandsSwitchesTheFourInOrder)
{
    std::vector<int> changed;
    struct Spy : QObject {
        std::vector<int>* out;
        bool eventFilter(QObject* o, QEvent* e) override
        {
            if (e->type() == QEvent::EnabledChange)
                out->push_back(o->property("controlId").toInt());
            return false;
        }
    } spy;
    spy.out = &changed;
    dlg.EnableCommands(true); // Exit first becomes usable here
    for (int id : {ControlId::kOpen, ControlId::kUpgrade, ControlId::kHelp, ControlId::kOk})
        Button(id)->installEventFilter(&spy);
    dlg.EnableCommands(false);
    EXPECT_EQ(changed, (std::vector<int>{ControlId::kOpen, ControlId::kUpgrade, ControlId::kHelp, ControlId::kOk}));
    for (int id : {ControlId::kOpen, ControlId::kUpgrade, ControlId::kHelp, ControlId::kOk})
        EXPECT_FALSE(Button(id)->isEnabled());
    EXPECT_TRUE(FindControl(dlg, ControlId::kLog)->isEnabled());
}

TEST_F(MainWindowTest, EnterPressesUpgradeOnlyWhileEnabled)
{
    int upgrades = 0;
    QObject::connect(Button(ControlId::kUpgrade), &QPushButton::clicked, [&] { ++upgrades; });
    dlg.show();
    QTest::keyClick(&dlg, Qt::Key_Return);
    EXPECT_EQ(upgrades, 1);
    dlg.EnableCommands(false);
    QTest::keyClick(&dlg, Qt::Key_Return);
    EXPECT_EQ(upgrades, 1);
    EXPECT_FALSE(dlg.HasEnded());
}

TEST_F(MainWindowTest, ExitEscapeAndCloseBoxEndTheLoop)
{
    struct Way {
        const char* name;
        std::function<void(QtKelUpgraderDlg&)> end;
        int result;
    };
    const Way ways[] = {
        {"Exit", [](QtKelUpgraderDlg& d) { FindControlAs<QPushButton>(d, ControlId::kOk)->click(); },
         QDialog::Accepted},
        {"Escape", [](QtKelUpgraderDlg& d) { QTest::keyClick(&d, Qt::Key_Escape); }, QDialog::Rejected},
        {"CloseBox", [](QtKelUpgraderDlg& d) { d.close(); }, QDialog::Rejected},
    };
    for (const Way& way : ways) {
        QtKelUpgraderDlg d(host, ui);
        d.EnableCommands(false); // Escape and the close box work while the commands are disabled
        if (std::string(way.name) == "Exit")
            d.EnableCommands(true);
        d.show();
        QSignalSpy finished(&d, &QDialog::finished);
        QTimer::singleShot(0, &d, [&] { way.end(d); });
        d.RunModalLoop();
        EXPECT_TRUE(d.HasEnded()) << way.name;
        ASSERT_EQ(finished.size(), 1) << way.name;
        EXPECT_EQ(finished[0][0].toInt(), way.result) << way.name;
    }
}

TEST_F(MainWindowTest, HelpShowsSevenLinesWithoutIconUnderTheProgramName)
{
    Button(ControlId::kHelp)->click();
    ASSERT_EQ(ui.boxes.size(), 1u);
    const auto& box = ui.boxes[0];
    EXPECT_EQ(box.text, "      This program updates firmware in \n"
                        "      KZ and JT series of ZIR products.\n"
                        "\n"
                        "Please be aware that KZ1 uses different \n"
                        "firmware file from the other products in \n"
                        "the family. Ensure that the correct file \n"
                        "is selected for upgrade.");
    EXPECT_EQ(box.caption, QCoreApplication::applicationName().toStdString());
    EXPECT_EQ(box.caption, "qt_gui_tests"); // the executable's name without extension
    EXPECT_EQ(box.style, 0u);
    EXPECT_EQ(box.owner, &dlg);
}

// The real box belongs to the main window even when another window is the
// active one.
TEST(HelpBox, IsOwnedByTheMainWindow)
{
    RecordingHost host;
    QtModalUi ui;
    QtKelUpgraderDlg dlg(host, ui);
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    bool checked = false;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->parentWidget(), &dlg);
        EXPECT_EQ(box->text().toStdString(), kHelpText);
        checked = true;
        box->buttons().value(0)->click();
    });
    FindControlAs<QPushButton>(dlg, ControlId::kHelp)->click();
    EXPECT_TRUE(checked);
}

TEST(ProgramIcon, ThreeSizesOf32Bits)
{
    const QList<QImage> images = ProgramIconImages();
    ASSERT_EQ(images.size(), 3);
    const int sizes[] = {48, 32, 16};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(images[i].size(), QSize(sizes[i], sizes[i]));
        EXPECT_EQ(images[i].depth(), 32);
        EXPECT_TRUE(images[i].hasAlphaChannel());
    }
}

TEST_F(MainWindowTest, WindowCarriesTheProgramIcon)
{
    const QList<QSize> sizes = dlg.windowIcon().availableSizes();
    for (int s : {16, 32, 48})
        EXPECT_TRUE(sizes.contains(QSize(s, s))) << s;
}

} // namespace
