/*
 * Follows a serial port from the host's list to the user's choice. The first tests filter the
 * host's ports by name and let a fake window answer with an index, which must lead back to the
 * right port id. The later ones drive the Qt dialog itself, first as a bare object and then inside
 * its modal loop, and check the index it hands back.
 */
#include "app/ChoosePort.h"
#include "device/PortList.h"
#include "gui/qt/DialogBuilder.h"
#include "gui/qt/PortSelect.h"
#include "gui/qt/QtModalUi.h"
#include "res/DialogTemplate.h"
#include "support/FakeModalUi.h"
#include "support/RecordingHost.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Only the entries 3, 7 and 9 pass the filter: COM1 lacks the letters, COM4 has them in lower
// case, and 8 has no name at all. "ZIRPort" shows that no space is needed after them.
const std::vector<HostPort> kMixedPorts = {
    {"Communications Port (COM1)", "1"},
    {"ZIR Port (COM3)", "3"},
    {"zir Port (COM4)", "4"},
    {"", "8"},
    {"ZIR Port (COM7)", "7"},
    {"ZIRPort (COM9)", "9"},
};

class PortChoiceTest : public ::testing::Test {
protected:
    RecordingHost host;
    FakeModalUi ui;
};

TEST_F(PortChoiceTest, ListKeepsOnlyNamesContainingZirInHostOrder)
{
    host.SetPorts(kMixedPorts);
    const PortList list(host);
    EXPECT_EQ(list.GetPortCount(), 3);
    EXPECT_EQ(list.Ports(), (std::vector<PortId>{"3", "7", "9"}));
    EXPECT_EQ(list.Names(), (std::vector<std::string>{"ZIR Port (COM3)", "ZIR Port (COM7)", "ZIRPort (COM9)"}));
    EXPECT_EQ(list.GetFirstPort(), "3");
}

// Windows' in-box driver names every USB serial port alike and keeps the
// device's product string apart: the port is the target's by either name,
// shown by the one that says ZIR, and chosen by the system's name as well.
TEST_F(PortChoiceTest, PortIsTheTargetsByItsFriendlyNameOrItsProductName)
{
    // COM7 matches by its product name alone and is shown by it. COM6 matches by both names and is
    // shown by the first. COM3 and COM8 match by neither.
    host.SetPorts({
        {"USB Serial Device (COM7)", "7", "ZIR Virtual Port (COM7)"},
        {"USB Serial Port (COM3)", "3", "FT232R USB UART (COM3)"},
        {"ZIR Virtual Port (COM5)", "5", "ZIR Virtual Port (COM5)"},
        {"ZIR Virtual Port (COM6)", "6", "ZIR Bootloader Port (COM6)"},
        {"USB Serial Device (COM8)", "8", ""},
    });
    const PortList list(host);
    EXPECT_EQ(list.Ports(), (std::vector<PortId>{"7", "5", "6"}));
    EXPECT_EQ(list.Names(), (std::vector<std::string>{"ZIR Virtual Port (COM7)", "ZIR Virtual Port (COM5)",
                                                      "ZIR Virtual Port (COM6)"}));
    EXPECT_EQ(list.SystemNames(), (std::vector<std::string>{"USB Serial Device (COM7)", "ZIR Virtual Port (COM5)",
                                                            "ZIR Virtual Port (COM6)"}));
}

TEST_F(PortChoiceTest, EmptyListHasNoFirstPortAndShowsNoWindow)
{
    host.SetPorts({{"Communications Port (COM1)", "1"}});
    EXPECT_EQ(PortList(host).GetFirstPort(), "");
    // With no port left after the filter the answer is empty at once; the fake records each list
    // it is shown, so an empty record means no window was asked for.
    EXPECT_EQ(ChoosePort(host, ui), "");
    EXPECT_TRUE(ui.portLists.empty());
}

TEST_F(PortChoiceTest, ChoosePortReturnsTheChosenEntryOrNothing)
{
    host.SetPorts(kMixedPorts);
    struct Case {
        const char* name;
        std::optional<std::size_t> answer;
        PortId expected;
    };
    // The answers index the filtered list, not the host's: 2 gives port 9, while the host's own
    // entry 2 is COM4. Index 3 is the first one past the end and must count as no choice.
    const Case cases[] = {
        {"first", 0, "3"},
        {"last", 2, "9"},
        {"cancel", std::nullopt, ""},
        {"index outside the list", 3, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui.portAnswers = {c.answer};
        EXPECT_EQ(ChoosePort(host, ui), c.expected);
        EXPECT_EQ(ui.portLists.back(),
                  (std::vector<std::string>{"ZIR Port (COM3)", "ZIR Port (COM7)", "ZIRPort (COM9)"}));
    }
}

TEST_F(PortChoiceTest, EntryWithoutPortNumberIsNoPort)
{
    // An id of "0" does not remove the entry from the list, so the indexes of the others stay put;
    // choosing it gives the same empty result as a cancel.
    host.SetPorts({{"ZIR Port (COMx)", "0"}, {"ZIR Port (COM3)", "3"}});
    ui.portAnswers = {0};
    EXPECT_EQ(ChoosePort(host, ui), "");
    EXPECT_EQ(ui.portLists.back(), (std::vector<std::string>{"ZIR Port (COMx)", "ZIR Port (COM3)"}));
    ui.portAnswers = {1};
    EXPECT_EQ(ChoosePort(host, ui), "3");
}

class PortSelectTest : public ::testing::Test {
protected:
    static QComboBox* Combo(const PortSelect& d) { return FindControlAs<QComboBox>(d, ControlId::kPortCombo); }
    static QPushButton* Ok(const PortSelect& d) { return FindControlAs<QPushButton>(d, ControlId::kOk); }
};

TEST_F(PortSelectTest, LastEntryIsPreselectedAndOkEnabled)
{
    PortSelect dialog({"ZIR Port (COM3)", "ZIR Port (COM7)"});
    ASSERT_NE(Combo(dialog), nullptr);
    EXPECT_EQ(Combo(dialog)->count(), 2);
    EXPECT_EQ(Combo(dialog)->currentText(), "ZIR Port (COM7)");
    EXPECT_EQ(dialog.GetChosenPort(), std::optional<std::size_t>(1));
    EXPECT_TRUE(Ok(dialog)->isEnabled());
    EXPECT_EQ(dialog.windowTitle(), "JtKzUpgrader");
}

TEST_F(PortSelectTest, SelectionChangeChoosesThatEntryEvenPastASkippedName)
{
    PortSelect dialog({"ZIR A (COM2)", "", "ZIR B (COM5)", "ZIR C (COM6)"});
    ASSERT_EQ(Combo(dialog)->count(), 3);
    // Qt sends activated only for a user's action, not for setCurrentIndex, so the test emits it
    // by hand. The empty name gets no item, which makes item 1 stand for index 2 of the names
    // passed in.
    Combo(dialog)->setCurrentIndex(1);
    emit Combo(dialog)->activated(1);
    EXPECT_EQ(dialog.GetChosenPort(), std::optional<std::size_t>(2)); // "ZIR B", not the empty name
}

TEST_F(PortSelectTest, WithoutNamesThePlaceholderShowsAndNothingIsChosen)
{
    PortSelect dialog({});
    ASSERT_EQ(Combo(dialog)->count(), 1);
    EXPECT_EQ(Combo(dialog)->itemText(0), PortSelect::kNoPortsText);
    EXPECT_FALSE(Ok(dialog)->isEnabled());
    // Activating the placeholder, which is item 0, must not be taken for a choice of index 0.
    emit Combo(dialog)->activated(0);
    EXPECT_EQ(dialog.GetChosenPort(), std::nullopt);
}

TEST_F(PortSelectTest, RealDialogAnswersOkWithTheSelectionAndCancelWithNothing)
{
    struct Case {
        const char* name;
        int button;
        int select; // item to select first; -1 keeps the preselection
        std::optional<std::size_t> expected;
    };
    // The untouched dialog answers 2, the last of three. Cancel comes after selecting item 0, so a
    // selection already made must be dropped too.
    const Case cases[] = {
        {"OK at once", ControlId::kOk, -1, 2},
        {"OK after choosing the first", ControlId::kOk, 0, 0},
        {"Cancel", ControlId::kCancel, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Queued before the dialog opens because ChoosePort blocks until it closes; the timer then
        // fires inside the modal loop, where the dialog is the active modal widget.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<PortSelect*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            if (c.select >= 0) {
                Combo(*dialog)->setCurrentIndex(c.select);
                emit Combo(*dialog)->activated(c.select);
            }
            FindControlAs<QPushButton>(*dialog, c.button)->click();
        });
        QtModalUi ui;
        EXPECT_EQ(ui.ChoosePort({"ZIR A (COM1)", "ZIR B (COM2)", "ZIR C (COM3)"}), c.expected);
    }
}

} // namespace
