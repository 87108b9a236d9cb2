/*
 * Checks what a screen reader gets from the Qt dialogs: names, descriptions, spoken notifications,
 * selection and focus. The templates that list each dialog's controls also drive the check that
 * they are named, so a control added to a template is covered without a change here. The fixture's
 * main dialog runs on a recording host and a fake modal UI, and the tests read the results through
 * QAccessible or the widgets themselves.
 */
#include "gui/qt/DialogBuilder.h"
#include "gui/qt/FileInfoDlg.h"
#include "gui/qt/PortSelect.h"
#include "gui/qt/QtKelUpgraderDlg.h"
#include "gui/qt/SpokenStatus.h"
#include "res/DialogTemplate.h"
#include "res/FileInfoTemplate.h"
#include "support/FakeModalUi.h"
#include "support/RecordingHost.h"

#include <QAccessible>
#include <QLabel>
#include <QListWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// An object without an accessible interface gives an empty string, which the callers' checks then
// report as a missing name.
QString Name(QObject* o)
{
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(o);
    return a ? a->text(QAccessible::Name) : QString();
}

// Every control a template lists that a user can reach or read has a name
// for a screen reader; a frame's or a caption's is its text.
void ExpectEveryControlNamed(const QWidget& dialog, const DialogTemplate& t)
{
    for (const ControlTemplate& c : t.controls) {
        if (c.id == kNoControlId)
            continue;
        QWidget* w = FindControl(dialog, c.id);
        // A failed ASSERT returns from this helper only; the calling test goes on to its next
        // dialog.
        ASSERT_NE(w, nullptr) << c.id;
        EXPECT_FALSE(Name(w).isEmpty()) << "control " << c.id << " of template " << t.id;
    }
}

class AccessibilityTest : public ::testing::Test {
protected:
    RecordingHost host;
    FakeModalUi ui;
    // Declared after host and ui because it is built from them, and so destroyed before them.
    QtKelUpgraderDlg dlg{host, ui};

    QListWidget* Log() { return FindControlAs<QListWidget>(dlg, ControlId::kLog); }
    SpokenStatus* Status() { return dlg.findChild<SpokenStatus*>(); }
};

TEST_F(AccessibilityTest, EveryControlOfEveryDialogIsNamed)
{
    ExpectEveryControlNamed(dlg, MainWindowTemplate());
    EXPECT_EQ(Name(Log()), QStringLiteral("Progress log"));

    PortSelect ports({"ZIR Virtual Port (COM5)", "ZIR Virtual Port (COM6)"});
    ExpectEveryControlNamed(ports, PortSelectTemplate());
    // Said with the dialog's title, as the focus starts on a button.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&ports);
    // The second of the two ports is the one described, so the dialog starts on the last port in
    // the list.
    EXPECT_EQ(a->text(QAccessible::Description), QStringLiteral("Port: ZIR Virtual Port (COM6), 2 of 2"));

    FileInfoDlg info;
    info.SetVersionInfo({"2.1.0.7", "0x5A5A", "Dec  1 2026 09:30:00"}, {"1.0.5.2", "0x1A2B", "Jan 15 2024 10:20:30"});
    QString fileVersion, targetCrc;
    // Fires once DoModal runs its event loop, so the names are read while the dialog is up;
    // without the reject the loop would not end.
    QTimer::singleShot(0, &info, [&] {
        fileVersion = Name(FindControl(info, FileInfoId::kFileVersion));
        targetCrc = Name(FindControl(info, FileInfoId::kTargetCrc));
        info.reject();
    });
    info.DoModal();
    ExpectEveryControlNamed(info, FileInfoTemplate());
    EXPECT_EQ(fileVersion, QStringLiteral("Selected file version: 2.1.0.7"));
    EXPECT_EQ(targetCrc, QStringLiteral("Target CRC: 0x1A2B"));
}

TEST_F(AccessibilityTest, TheStatusIsAStatusBarWhoseNotificationsSayTheLog)
{
    ASSERT_NE(Status(), nullptr);
    QAccessibleInterface* status = QAccessible::queryAccessibleInterface(Status());
    EXPECT_EQ(status->role(), QAccessible::StatusBar);
    EXPECT_EQ(status->text(QAccessible::Name), QStringLiteral("Progress"));

    dlg.show();
    dlg.AppendLog("Resetting target.");
    // The empty line must add nothing to the speech: the three calls are said as two sentences
    // with one space between them.
    dlg.AppendLog("");
    dlg.AppendLog("ZIRBootload found at E:\\");
    // A burst is said as one, once its lines have come.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Status()->LastSaid().isEmpty(); }, 10000));
    EXPECT_EQ(Status()->LastSaid(), QStringLiteral("Resetting target. ZIRBootload found at E:\\"));
    ASSERT_GT(status->childCount(), 0);
    // The newest notification is the last child.
    QAccessibleInterface* said = status->child(status->childCount() - 1);
    EXPECT_EQ(said->role(), QAccessible::Notification);
    EXPECT_EQ(said->text(QAccessible::Name), Status()->LastSaid());

    // One that asks the user to act is said at once.
    dlg.AppendLog("Please remove power from the device.");
    // Read with no event loop run since the append, so a delayed announcement would fail here.
    EXPECT_EQ(Status()->LastSaid(), QStringLiteral("Please remove power from the device."));
}

TEST_F(AccessibilityTest, ANewLineIsSelectedAndShownWithoutMovingTheCurrentRow)
{
    dlg.show();
    dlg.AppendLog("Resetting target.");
    // Row 0 is made current so that the next append can show the two apart: row 1 becomes selected
    // while row 0 stays current.
    Log()->setCurrentRow(0);
    dlg.AppendLog("Erasing old firmware");
    EXPECT_EQ(Log()->currentRow(), 0);
    ASSERT_EQ(Log()->selectedItems().size(), 1);
    EXPECT_EQ(Log()->selectedItems().front()->text(), QStringLiteral("Erasing old firmware"));
}

TEST_F(AccessibilityTest, DisabledCommandsLeaveTheFocusOnTheLog)
{
    dlg.show();
    dlg.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    // Qt moves the focus on when the widget that has it is disabled; starting on Upgrade makes the
    // test see where it lands.
    FindControl(dlg, ControlId::kUpgrade)->setFocus();
    dlg.SetCommandsEnabled(false);
    EXPECT_EQ(dlg.focusWidget(), Log());
}

} // namespace
