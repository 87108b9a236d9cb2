// What a screen reader finds in every window and dialog of the program: the
// accessible tree of each, walked through oleacc as MSAA clients (and UI
// Automation's bridge) walk it. Each tree is printed, so that a run shows
// what the probe saw.
// First: it keeps windows.h from renaming ModalUi::MessageBox.
#include "gui/win32/Win32ModalUi.h"

#include "AccessibleTree.h"
#include "DialogDriver.h"
#include "OwnerWindowFixture.h"

#include "app/ModalUi.h"
#include "gui/win32/PortChoiceDialog.h"
#include "gui/win32/Win32BenchWindow.h"
#include "gui/win32/Win32KelUpgraderDlg.h"
#include "res/DialogTemplate.h"
#include "support/FakeModalUi.h"
#include "support/IdleHost.h"
#include "support/PluggedHost.h"

#include <oleacc.h>

#include <cstdio>

#include <gtest/gtest.h>

namespace {

class AccessibilityProbe : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
    void TearDown() override { CoUninitialize(); }

    // The window's tree, printed; every control a user reaches with the
    // keyboard, and every label with words, is in it with a name.
    static std::vector<AccessibleNode> Probe(HWND window, const char* what)
    {
        std::vector<AccessibleNode> tree = AccessibleTree(window);
        std::printf("-- %s:\n%s", what, TreeText(tree).c_str());
        std::fflush(stdout);
        EXPECT_FALSE(tree.empty()) << what << " has no accessible object";
        for (HWND child : Children(window)) {
            const bool reached = (GetWindowLongW(child, GWL_STYLE) & WS_TABSTOP) != 0;
            const bool worded = ClassOf(child) == "Static" && !TextOf(child).empty();
            if (!IsWindowVisible(child) || (!reached && !worded))
                continue;
            const AccessibleNode* node = NodeOf(tree, child);
            if (!node) {
                ADD_FAILURE() << what << ": " << ClassOf(child) << " " << GetDlgCtrlID(child) << " is not in the tree";
                continue;
            }
            EXPECT_FALSE(node->name.empty())
                << what << ": " << ClassOf(child) << " " << GetDlgCtrlID(child) << " has no name";
        }
        return tree;
    }

    static void ExpectNamed(const std::vector<AccessibleNode>& tree, HWND control, const std::string& name, long role)
    {
        const AccessibleNode* node = NodeOf(tree, control);
        ASSERT_NE(node, nullptr) << name;
        EXPECT_EQ(node->name, name);
        EXPECT_EQ(node->role, role) << name << " is a " << node->roleText;
    }
};

TEST_F(AccessibilityProbe, MainWindowNamesItsLogAndItsButtons)
{
    IdleHost host;
    FakeModalUi ui;
    Win32KelUpgraderDlg window(host, ui);
    ASSERT_TRUE(window.Created());
    ShowWindow(window.Handle(), SW_SHOW);
    window.AppendLog("Resetting target.");
    const std::vector<AccessibleNode> tree = Probe(window.Handle(), "main window");
    ASSERT_FALSE(tree.empty());
    EXPECT_EQ(tree.front().name, "JtKzUpgrader");
    ExpectNamed(tree, GetDlgItem(window.Handle(), ControlId::kLog), "Progress log", ROLE_SYSTEM_LIST);
    for (const auto& [id, name] : {std::pair{ControlId::kUpgrade, "Upgrade"}, std::pair{ControlId::kOpen, "Open..."},
                                   std::pair{ControlId::kHelp, "Help"}, std::pair{ControlId::kOk, "Exit"}}) {
        const AccessibleNode* node = NodeOf(tree, GetDlgItem(window.Handle(), id));
        ASSERT_NE(node, nullptr) << name;
        EXPECT_EQ(node->name, name) << "the mnemonic's ampersand is not read";
    }
}

TEST_F(AccessibilityProbe, PortChoiceNamesItsListAfterWhatItHoldsNotItsChoice)
{
    std::vector<AccessibleNode> tree;
    HWND combo = nullptr;
    DialogDriver driver({[&](HWND dialog) {
        tree = Probe(dialog, "port choice");
        combo = GetDlgItem(dialog, ControlId::kPortCombo);
        ExpectNamed(tree, combo, kPortListName, ROLE_SYSTEM_COMBOBOX);
        PressKey(dialog, VK_ESCAPE);
    }});
    OwnerWindowFixture main("JtKzUpgrader");
    Win32ModalUi ui;
    EXPECT_FALSE(ui.ChoosePort({"ZIR Virtual Port (COM5)"}));
    EXPECT_EQ(driver.StepsRun(), 1u);
    EXPECT_FALSE(driver.LeftOpen());
}

TEST_F(AccessibilityProbe, VersionComparisonReadsEveryLabelAndAnswer)
{
    DialogDriver driver({[&](HWND dialog) {
        const std::vector<AccessibleNode> tree = Probe(dialog, "version comparison");
        ASSERT_FALSE(tree.empty());
        EXPECT_EQ(tree.front().name, "File Info");
        for (const std::string version : {"2.1.0", "1.9.7"}) {
            bool found = false;
            for (const AccessibleNode& node : tree)
                found = found || node.name == version;
            EXPECT_TRUE(found) << version << " is not read out";
        }
        PressKey(dialog, VK_ESCAPE);
    }});
    OwnerWindowFixture main("JtKzUpgrader");
    Win32ModalUi ui;
    ui.CompareVersions({"2.1.0", "0x1A2B3C4D", "2024-03-01 12:00"}, {"1.9.7", "0xDEADBEEF", "2023-11-30 08:15"});
    EXPECT_EQ(driver.StepsRun(), 1u);
}

TEST_F(AccessibilityProbe, MessageBoxReadsItsTextAndButtons)
{
    DialogDriver driver({[&](HWND box) {
        const std::vector<AccessibleNode> tree = Probe(box, "message box");
        ASSERT_FALSE(tree.empty());
        EXPECT_EQ(tree.front().name, "JtKzUpgrader Error");
        bool text = false;
        for (const AccessibleNode& node : tree)
            text = text || node.name == "Invalid file signature. Please select another file.";
        EXPECT_TRUE(text);
        PressKey(box, VK_RETURN);
    }});
    OwnerWindowFixture main("JtKzUpgrader");
    Win32ModalUi ui;
    ui.MessageBox("Invalid file signature. Please select another file.", "JtKzUpgrader Error", MB_ICONERROR, &main);
    EXPECT_EQ(driver.StepsRun(), 1u);
}

// The open dialog is the system's; what is the program's is the window a
// screen reader returns to when it closes: its owner, the main window.
TEST_F(AccessibilityProbe, ImageFileDialogIsOwnedByTheNamedMainWindow)
{
    IdleHost host;
    FakeModalUi fake;
    Win32KelUpgraderDlg window(host, fake);
    ASSERT_TRUE(window.Created());
    ShowWindow(window.Handle(), SW_SHOW);
    SetForegroundWindow(window.Handle());
    HWND owner = nullptr;
    DialogDriver driver({[&](HWND dialog) {
        owner = GetWindow(dialog, GW_OWNER);
        const std::vector<AccessibleNode> tree = AccessibleTree(dialog);
        ASSERT_FALSE(tree.empty());
        EXPECT_FALSE(tree.front().name.empty()) << "the open dialog has no name";
        PressKey(dialog, VK_ESCAPE);
    }});
    Win32ModalUi ui;
    EXPECT_FALSE(ui.ChooseImageFile());
    EXPECT_EQ(owner, window.Handle());
    const std::vector<AccessibleNode> tree = Probe(window.Handle(), "the open dialog's owner");
    ASSERT_FALSE(tree.empty());
    EXPECT_EQ(tree.front().name, "JtKzUpgrader");
}

TEST_F(AccessibilityProbe, BenchWindowNamesItsTables)
{
    PluggedHost host;
    FakeModalUi ui;
    Win32BenchWindow window(host, ui, BenchSessionSettings{});
    ASSERT_TRUE(window.Created());
    ShowWindow(window.Handle(), SW_SHOW);
    const std::vector<AccessibleNode> tree = Probe(window.Handle(), "bench window");
    ExpectNamed(tree, GetDlgItem(window.Handle(), ControlId::kBenchRows), "Devices", ROLE_SYSTEM_LIST);
    ExpectNamed(tree, GetDlgItem(window.Handle(), ControlId::kBenchLines), "Lines of the selected device",
                ROLE_SYSTEM_LIST);
}

} // namespace
