// Message boxes: their owner, their caption when none is given, and the
// program's icon or the error icon.
// First: it keeps windows.h from renaming ModalUi::MessageBox.
#include "gui/win32/Win32ModalUi.h"

#include "DialogDriver.h"
#include "OwnerWindowFixture.h"

#include "app/ModalUi.h"
#include "gui/win32/ProgramResourceIds.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// What a box looked like while it was open. The handles are kept only for comparison, as the box
// is gone by the time a test sees them.
struct Box {
    std::string caption;
    std::string text;
    HWND owner = nullptr;
    HICON icon = nullptr;
    bool iconShown = false;
};

// The box's icon is the one static control that shows an icon.
HICON IconOf(HWND box, bool& shown)
{
    for (HWND child : Children(box)) {
        if (ClassOf(child) == "Static" && (GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
            // Set only when an icon control is found; otherwise the caller's value stays, which
            // Box starts as false.
            shown = IsWindowVisible(child) != FALSE;
            return reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0));
        }
    }
    return nullptr;
}

std::string MessageTextOf(HWND box)
{
    for (HWND child : Children(box)) {
        // Passes over the icon and empty statics, so the first static with text is taken as the
        // message.
        if (ClassOf(child) == "Static" && (GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) != SS_ICON &&
            !TextOf(child).empty())
            return TextOf(child);
    }
    return {};
}

// Opens a box, records it from inside its modal loop and closes it with Enter, which presses the
// default button; hence the expected kIdOk. The reading comes before the key, while the controls
// are sure to exist.
Box Show(const std::string& text, const std::optional<std::string>& caption, unsigned style,
         const WindowPrimitives* owner)
{
    Box box;
    DialogDriver driver({[&](HWND dialog) {
        box.caption = TextOf(dialog);
        box.text = MessageTextOf(dialog);
        box.owner = GetWindow(dialog, GW_OWNER);
        box.icon = IconOf(dialog, box.iconShown);
        PressKey(dialog, VK_RETURN);
    }});
    Win32ModalUi ui;
    EXPECT_EQ(ui.MessageBox(text, caption, style, owner), kIdOk);
    EXPECT_FALSE(driver.LeftOpen());
    return box;
}

HICON ProgramIconOfThisExecutable()
{
    // LoadIcon returns the same shared handle for an icon already loaded, so tests can compare
    // handles instead of pictures.
    return LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(JTKZ_PROGRAM_ICON));
}

TEST(MessageBoxes, TheProgramsIconIsTheExecutablesIcon129)
{
    // Without this check, a missing icon resource would let null match null further down.
    ASSERT_NE(ProgramIconOfThisExecutable(), nullptr);
    OwnerWindowFixture main("JtKzUpgrader");
    const Box box = Show("Upgrade finished.", "Done", Mb::kOk | Mb::kUserIcon, &main);
    EXPECT_EQ(box.caption, "Done");
    EXPECT_EQ(box.text, "Upgrade finished.");
    EXPECT_EQ(box.owner, main.Handle());
    EXPECT_EQ(box.icon, ProgramIconOfThisExecutable());
    EXPECT_TRUE(box.iconShown);
}

TEST(MessageBoxes, AnErrorShowsTheSystemsErrorIcon)
{
    OwnerWindowFixture main("JtKzUpgrader");
    const Box box = Show("The drive is gone.", "Error", Mb::kIconError, &main);
    EXPECT_EQ(box.icon, LoadIconA(nullptr, IDI_HAND));
    EXPECT_TRUE(box.iconShown);
}

TEST(MessageBoxes, APlainBoxShowsNoIcon)
{
    OwnerWindowFixture main("JtKzUpgrader");
    const Box box = Show("Nothing to see.", "Note", Mb::kOk, &main);
    // Either no icon control or a hidden one will do.
    EXPECT_TRUE(box.icon == nullptr || !box.iconShown);
}

TEST(MessageBoxes, WithoutACaptionTheOwnersTitleIsTheCaption)
{
    OwnerWindowFixture main("Upgrader main window");
    // Created second so that it becomes the active window, which the assertion below confirms;
    // otherwise the test could not tell the two sources of the caption apart.
    OwnerWindowFixture other("Another window");
    // The owner handed in wins over the active window.
    ASSERT_EQ(GetActiveWindow(), other.Handle());
    const Box box = Show("text", std::nullopt, Mb::kUserIcon, &main);
    EXPECT_EQ(box.caption, "Upgrader main window");
    EXPECT_EQ(box.owner, main.Handle());
}

TEST(MessageBoxes, WithoutAnOwnerTheActiveWindowOwnsIt)
{
    OwnerWindowFixture main("Active main window");
    ForeignWindowFixture foreign;
    for (const WindowPrimitives* owner :
         {static_cast<const WindowPrimitives*>(nullptr), static_cast<const WindowPrimitives*>(&foreign)}) {
        // Both a null owner and one that is no window of this front-end must fall back to the
        // active window, for the caption as well as the ownership.
        const Box box = Show("text", std::nullopt, Mb::kUserIcon, owner);
        EXPECT_EQ(box.caption, "Active main window");
        EXPECT_EQ(box.owner, main.Handle());
    }
}

TEST(MessageBoxes, WithoutAnyWindowTheCaptionIsTheProgramsName)
{
    // GetActiveWindow looks only at this thread, so a window left over from an earlier test would
    // spoil the case.
    ASSERT_EQ(GetActiveWindow(), nullptr);
    EXPECT_EQ(Show("text", std::nullopt, Mb::kUserIcon, nullptr).caption, kProgramName);
    ForeignWindowFixture foreign;
    // With no active window, a foreign owner still supplies the name, while a null one above
    // leaves kProgramName.
    EXPECT_EQ(Show("text", std::nullopt, Mb::kUserIcon, &foreign).caption, foreign.ProgramName());
}

} // namespace
