// The port choice: the names offered, the last one preselected, OK only with
// a port, and the answer as an index into the names.
// First: it keeps windows.h from renaming ModalUi::MessageBox.
#include "gui/win32/Win32ModalUi.h"

#include "DialogDriver.h"
#include "OwnerWindowFixture.h"

#include "gui/win32/PortChoiceDialog.h"
#include "res/DialogTemplate.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Filled by the Look step while the dialog is open and read by the tests after it has closed, when
// its controls can no longer be asked.
struct Seen {
    std::vector<std::string> items;
    std::string selected;
    bool okEnabled = false;
};

// Notes what the dialog shows when it opens.
DialogDriver::Step Look(Seen& seen)
{
    // The step keeps a reference, so the Seen has to outlive the driver that runs it; the tests
    // declare it first for that reason.
    return [&seen](HWND dialog) {
        HWND combo = GetDlgItem(dialog, ControlId::kPortCombo);
        seen.items = ComboItems(combo);
        seen.selected = TextOf(combo);
        seen.okEnabled = IsWindowEnabled(GetDlgItem(dialog, ControlId::kOk)) != FALSE;
    };
}

struct ChoiceCase {
    const char* name;
    std::vector<std::string> names;
    std::vector<std::string> items;
    std::string preselected;
    int pick; // the item the user picks, or -1 to keep the preselection
    // Counts in names, not in items: with "", "COM4", "", "COM9", "" and pick 0, the list's first
    // item is COM4, which is names[1], so the answer is 1.
    std::optional<std::size_t> answer;
};

const ChoiceCase kChoices[] = {
    {"TheLastPortIsPreselected",
     {"COM1 (USB)", "COM3 (USB)", "COM7 (ZIR)"},
     {"COM1 (USB)", "COM3 (USB)", "COM7 (ZIR)"},
     "COM7 (ZIR)",
     -1,
     2},
    {"APickedPortIsAnswered", {"COM1", "COM3", "COM7"}, {"COM1", "COM3", "COM7"}, "COM7", 0, 0},
    // Nameless ports are left out, and the answer is still the index into the
    // names, not into the list.
    {"NamelessPortsShiftNothing", {"", "COM4", "", "COM9", ""}, {"COM4", "COM9"}, "COM9", 0, 1},
    {"TheLastNamedPortIsPreselected", {"COM4", "COM9", ""}, {"COM4", "COM9"}, "COM9", -1, 1},
};

class PortChoiceTest : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(PortChoiceTest, OffersTheNamesAndAnswersTheChosenIndex)
{
    const ChoiceCase& c = GetParam();
    Seen seen;
    // Look comes first, because a pick made before it would hide which port was preselected.
    std::vector<DialogDriver::Step> steps{Look(seen)};
    // A pick of -1 adds no step, so Enter accepts the preselection: with three named ports that is
    // index 2.
    if (c.pick >= 0)
        steps.push_back([&](HWND dialog) { SelectItem(dialog, ControlId::kPortCombo, c.pick); });
    steps.push_back([](HWND dialog) { PressKey(dialog, VK_RETURN); });
    // The driver has to be in place before the call below, since ChoosePort returns only when one
    // of these steps has ended the dialog.
    DialogDriver driver(steps);

    Win32ModalUi ui;
    const std::optional<std::size_t> answer = ui.ChoosePort(c.names);

    EXPECT_FALSE(driver.LeftOpen());
    EXPECT_EQ(seen.items, c.items);
    EXPECT_EQ(seen.selected, c.preselected);
    EXPECT_TRUE(seen.okEnabled);
    EXPECT_EQ(answer, c.answer);
}

// The case names become part of the test names, so they must be unique and hold nothing but
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Names, PortChoiceTest, ::testing::ValuesIn(kChoices),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PortChoice, WithoutANameOnlyThePlaceholderShowsAndOkStaysOff)
{
    // An empty vector and one holding only nameless ports must look the same to the user.
    for (const std::vector<std::string>& names : {std::vector<std::string>{}, std::vector<std::string>{"", ""}}) {
        Seen seen;
        bool openAfterOk = false;
        DialogDriver driver({
            Look(seen),
            // Neither Enter nor a stray OK ends the choice while there is no port.
            [](HWND dialog) { PressKey(dialog, VK_RETURN); },
            [](HWND dialog) { Click(dialog, IDOK); },
            [](HWND dialog) { SelectItem(dialog, ControlId::kPortCombo, 0); },
            [&](HWND dialog) {
                // Read after Enter, the stray OK and a click on the placeholder have all been
                // tried; Cancel then ends the dialog so that the call can return.
                openAfterOk = IsWindowVisible(dialog) && !IsWindowEnabled(GetDlgItem(dialog, ControlId::kOk));
                Click(dialog, IDCANCEL);
            },
        });

        EXPECT_EQ(ChoosePortDialog(nullptr, names), std::nullopt);
        EXPECT_FALSE(driver.LeftOpen());
        // Five steps run means the last one, with the Cancel, was reached with the dialog still
        // there.
        EXPECT_EQ(driver.StepsRun(), 5u);
        EXPECT_EQ(seen.items, std::vector<std::string>{kNoPortsText});
        EXPECT_EQ(seen.selected, kNoPortsText);
        EXPECT_FALSE(seen.okEnabled);
        EXPECT_TRUE(openAfterOk);
    }
}

TEST(PortChoice, CancelEscapeAndTheCloseBoxAnswerNothing)
{
    const std::vector<DialogDriver::Step> endings{
        [](HWND dialog) { Click(dialog, IDCANCEL); },
        [](HWND dialog) { PressKey(dialog, VK_ESCAPE); },
        [](HWND dialog) { PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0); },
    };
    for (const DialogDriver::Step& end : endings) {
        // A port is picked first, so the empty answer can only come from the way the dialog was
        // ended and not from a missing selection.
        DialogDriver driver({[](HWND dialog) { SelectItem(dialog, ControlId::kPortCombo, 0); }, end});
        EXPECT_EQ(ChoosePortDialog(nullptr, {"COM1", "COM2"}), std::nullopt);
        EXPECT_FALSE(driver.LeftOpen());
    }
}

TEST(PortChoice, TheActiveWindowOwnsItAndItOpensOverItsCentre)
{
    OwnerWindowFixture owner("Main");
    // ChoosePort is given no owner, so the check on the owner below means something only if this
    // window really is the active one.
    ASSERT_EQ(GetActiveWindow(), owner.Handle());
    HWND ownerSeen = nullptr;
    bool ownerDisabled = false;
    POINT centre{};
    DialogDriver driver({[&](HWND dialog) {
        // Owner, disabled state and position exist only while the dialog is open, so they are
        // noted inside the step and checked after the call.
        ownerSeen = GetWindow(dialog, GW_OWNER);
        ownerDisabled = !IsWindowEnabled(owner.Handle());
        centre = CentreOf(dialog);
        Click(dialog, IDOK);
    }});

    Win32ModalUi ui;
    EXPECT_EQ(ui.ChoosePort({"COM5"}), 0u);
    EXPECT_EQ(ownerSeen, owner.Handle());
    EXPECT_TRUE(ownerDisabled);
    const POINT ownerCentre = CentreOf(owner.Handle());
    // Halving whole pixels can shift a centre by one: edges 289 and 590 add up to 879 and give
    // 439, while 120 and 760 give 440.
    EXPECT_LE(std::abs(centre.x - ownerCentre.x), 1);
    EXPECT_LE(std::abs(centre.y - ownerCentre.y), 1);
}

} // namespace
