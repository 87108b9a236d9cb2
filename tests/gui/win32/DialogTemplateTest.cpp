// The dialogs built from the template data: every control where the data puts
// it in pixels, with its number, class, caption, style, tab order and state.
#include "DialogDriver.h"

#include "gui/win32/DialogTemplateBytes.h"
#include "res/DialogTemplate.h"
#include "res/FileInfoTemplate.h"
#include "res/ReadingOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

namespace {

// Answers TRUE to WM_INITDIALOG, which lets the dialog manager set the initial focus, and FALSE to
// every other message, which leaves it to the default handling.
INT_PTR CALLBACK QuietProc(HWND, UINT message, WPARAM, LPARAM)
{
    return message == WM_INITDIALOG;
}

// Owns one dialog window built from template data, from construction to the end of the scope.
// Copying is deleted because two owners would each destroy the same handle. Construction reports
// no error: the handle is null if creation failed, so the tests assert on get().
class ModelessDialog {
public:
    ModelessDialog(const DialogTemplate& data, bool modeless)
    {
        // The buffer has to live only until the creation call returns, since the template is read
        // during that call.
        const std::vector<WORD> bytes = MakeDialogTemplate(data, modeless);
        m_window = CreateDialogIndirectParamW(GetModuleHandleW(nullptr),
                                              reinterpret_cast<LPCDLGTEMPLATEW>(bytes.data()), nullptr, QuietProc, 0);
    }
    ~ModelessDialog()
    {
        if (m_window)
            DestroyWindow(m_window);
    }
    ModelessDialog(const ModelessDialog&) = delete;
    ModelessDialog& operator=(const ModelessDialog&) = delete;

    HWND get() const { return m_window; }

private:
    HWND m_window = nullptr;
};

// The dialog manager converts position and size apart, as MapDialogRect
// converts each field of a RECT.
RECT Pixels(HWND dialog, const DialogRect& r)
{
    // The RECT carries width and height in right and bottom, so each is rounded by itself and
    // added to the mapped origin afterwards. With a base width of 6, x 1 and width 1 each map to
    // 1.5 and round to 2, so the right edge is 4. Mapping the edge 2 directly would give 3.
    RECT rect{r.x, r.y, r.cx, r.cy};
    MapDialogRect(dialog, &rect);
    return {rect.left, rect.top, rect.left + rect.right, rect.top + rect.bottom};
}

RECT ClientRectOf(HWND control)
{
    RECT rect{};
    GetWindowRect(control, &rect);
    // GetWindowRect gives screen coordinates, while the template places controls relative to the
    // dialog's client area. The RECT is passed as two POINTs, hence the count of 2.
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

struct TemplateCase {
    const char* name;
    const DialogTemplate& (*data)();
    bool modeless;
    // Disabled controls are left out here even if they have WS_TABSTOP, because GetNextDlgTabItem
    // skips them.
    std::vector<int> tabOrder; // the enabled tab stops, from the first, in reading order
    int defaultButton;
    std::vector<int> disabled;
};

// A default button may also be disabled: PortSelect expects kOk as its default and in the disabled
// list, and so not in the tab order. FileInfo disables nothing, so both its buttons are tab stops.
const TemplateCase kTemplates[] = {
    {"MainWindow",
     MainWindowTemplate,
     true,
     {ControlId::kLog, ControlId::kOpen, ControlId::kUpgrade, ControlId::kHelp},
     ControlId::kUpgrade,
     {ControlId::kOk}},
    {"PortSelect",
     PortSelectTemplate,
     false,
     {ControlId::kPortCombo, ControlId::kCancel},
     ControlId::kOk,
     {ControlId::kOk}},
    {"FileInfo", FileInfoTemplate, false, {ControlId::kCancel, ControlId::kOk}, ControlId::kOk, {}},
};

class TemplateTest : public ::testing::TestWithParam<TemplateCase> {
protected:
    // Must stay declared before `dialog`, whose initializer reads it; members are initialized in
    // declaration order. GetParam() already works here because the test parameter is set before
    // the fixture is constructed.
    const DialogTemplate& data = GetParam().data();
    ModelessDialog dialog{data, GetParam().modeless};
};

TEST_P(TemplateTest, EveryControlHasTheNumberClassCaptionAndPlaceOfTheData)
{
    ASSERT_NE(dialog.get(), nullptr);
    EXPECT_EQ(TextOf(dialog.get()), data.caption);
    RECT client{};
    GetClientRect(dialog.get(), &client);
    // Mapped from the origin, the right and bottom edges are the width and height themselves. They
    // are compared with the client area, so the caption and borders do not count.
    const RECT size = Pixels(dialog.get(), {0, 0, data.cx, data.cy});
    EXPECT_EQ(client.right, size.right);
    EXPECT_EQ(client.bottom, size.bottom);

    // The controls are made in reading order, the order Tab takes.
    const std::vector<HWND> children = Children(dialog.get());
    // Maps a child's place in creation order to its index in data.controls. The size check comes
    // before the loop so that a missing or extra child ends the test instead of shifting every
    // comparison.
    const std::vector<std::size_t> order = ReadingOrder(data);
    ASSERT_EQ(children.size(), data.controls.size());
    for (std::size_t i = 0; i < children.size(); ++i) {
        const ControlTemplate& c = data.controls[order[i]];
        HWND child = children[i];
        SCOPED_TRACE(testing::Message() << "control " << i << " \"" << c.caption << "\"");
        EXPECT_EQ(GetDlgCtrlID(child), c.id);
        // A combo box reports the text of its selection, and nothing is selected yet, so its
        // caption in the data is not expected to appear.
        EXPECT_EQ(TextOf(child), c.cls == ControlClass::ComboBox ? "" : std::string(c.caption));
        const char* expectedClass = c.cls == ControlClass::ListBox    ? "ListBox"
                                    : c.cls == ControlClass::ComboBox ? "ComboBox"
                                    : c.cls == ControlClass::Static   ? "Static"
                                                                      : "Button";
        // Window class names are case-insensitive, so the spelling the system reports may differ
        // in case.
        EXPECT_STRCASEEQ(ClassOf(child).c_str(), expectedClass);

        const RECT want = Pixels(dialog.get(), c.rect);
        // For a combo box this is the closed field only, so its bottom edge cannot be compared
        // with the data's height as for the other classes.
        const RECT got = ClientRectOf(child);
        EXPECT_EQ(got.left, want.left);
        EXPECT_EQ(got.top, want.top);
        EXPECT_EQ(got.right, want.right);
        if (c.cls == ControlClass::ComboBox) {
            // The data's height is that of the open list, which the system
            // trims to whole items.
            RECT dropped{};
            SendMessageA(child, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped));
            MapWindowPoints(nullptr, dialog.get(), reinterpret_cast<POINT*>(&dropped), 2);
            const auto item = static_cast<LONG>(SendMessageA(child, CB_GETITEMHEIGHT, 0, 0));
            EXPECT_LE(dropped.bottom, want.bottom);
            // The open list must show at least eight items below the closed field. With the field
            // ending at 40 and items 16 high, the list must reach 168 or lower, yet not pass the
            // data's bottom edge.
            EXPECT_GE(dropped.bottom, got.bottom + 8 * item);
        } else {
            EXPECT_EQ(got.bottom, want.bottom);
        }
    }
}

TEST_P(TemplateTest, TabOrderDefaultButtonAndEnabledStatesAreThoseOfTheData)
{
    ASSERT_NE(dialog.get(), nullptr);
    std::vector<int> order;
    HWND first = GetNextDlgTabItem(dialog.get(), nullptr, FALSE);
    // Normally ends when the walk comes back to the first stop. The size limit ends it after one
    // entry more than there are controls, should the walk circle without meeting `first` again.
    // With no tab stop at all the order stays empty.
    for (HWND item = first; item && order.size() <= data.controls.size();) {
        order.push_back(GetDlgCtrlID(item));
        item = GetNextDlgTabItem(dialog.get(), item, FALSE);
        if (item == first)
            break;
    }
    EXPECT_EQ(order, GetParam().tabOrder);

    const LRESULT defId = SendMessageW(dialog.get(), DM_GETDEFID, 0, 0);
    // A dialog without a default button returns 0, so the flag in the high word is checked before
    // the number in the low word is compared.
    EXPECT_EQ(HIWORD(defId), DC_HASDEFID);
    EXPECT_EQ(LOWORD(defId), GetParam().defaultButton);

    for (const ControlTemplate& c : data.controls) {
        // GetDlgItem finds a control by its number, so one without a number cannot be looked up.
        if (c.id == kNoControlId)
            continue;
        const bool disabled = std::count(GetParam().disabled.begin(), GetParam().disabled.end(), c.id) > 0;
        // Compares in both directions: a listed control must be disabled, and one that is not
        // listed must be enabled.
        EXPECT_EQ(IsWindowEnabled(GetDlgItem(dialog.get(), c.id)) == FALSE, disabled) << "control " << c.id;
    }
}

TEST_P(TemplateTest, TheFontIsTheDataFontAtItsPointSize)
{
    ASSERT_NE(dialog.get(), nullptr);
    auto font = reinterpret_cast<HFONT>(SendMessageW(dialog.get(), WM_GETFONT, 0, 0));
    ASSERT_NE(font, nullptr);
    LOGFONTA log{};
    ASSERT_NE(GetObjectA(font, sizeof log, &log), 0);
    HDC screen = GetDC(nullptr);
    // A negative lfHeight asks for character height without internal leading. Eight points at 96
    // DPI are 8 * 96 / 72 = 10.67, rounded by MulDiv to 11, so lfHeight is -11. The face name is
    // then matched only as a prefix, which "MS Shell Dlg 2" passes.
    const int height = -MulDiv(data.pointSize, GetDeviceCaps(screen, LOGPIXELSY), 72);
    ReleaseDC(nullptr, screen);
    EXPECT_EQ(log.lfHeight, height);
    // DS_SHELLFONT turns "MS Shell Dlg" into its second version.
    EXPECT_EQ(std::string(log.lfFaceName).rfind(std::string(data.fontFace), 0), 0u) << log.lfFaceName;
    // Compares handles, so every child must share the dialog's own font object and not just an
    // equal one.
    for (HWND child : Children(dialog.get()))
        EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(child, WM_GETFONT, 0, 0)), font);
}

// The case names become part of the test names, so they must be unique and hold no spaces or
// punctuation.
INSTANTIATE_TEST_SUITE_P(Templates, TemplateTest, ::testing::ValuesIn(kTemplates),
                         [](const auto& info) { return std::string(info.param.name); });

// Window styles the builder must set, and some it must leave off.
struct StyleCase {
    const char* name;
    const DialogTemplate& (*data)();
    int index;
    // Combines flags with the control's kind number in the low bits; the test compares the two
    // parts differently.
    DWORD required;
    // Only the flags outside the kind mask are tested against this. A kind listed here, such as
    // BS_DEFPUSHBUTTON for a plain button, is ruled out by the exact match with the kind in
    // `required`.
    DWORD forbidden;
};

const StyleCase kStyles[] = {
    {"UpgradeIsTheDefaultPushButton", MainWindowTemplate, 0, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
     WS_DISABLED},
    {"ExitStartsDisabled", MainWindowTemplate, 1, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_DISABLED, BS_DEFPUSHBUTTON},
    {"LogNotifiesKeepsItsHeightAndTakesTab", MainWindowTemplate, 2,
     WS_CHILD | WS_VISIBLE | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_TABSTOP, LBS_SORT},
    {"VersionIsRightAlignedAndStartsAGroup", MainWindowTemplate, 4, WS_CHILD | WS_VISIBLE | WS_GROUP | SS_RIGHT,
     WS_TABSTOP},
    {"PortOkIsDefaultAndDisabled", PortSelectTemplate, 0, WS_TABSTOP | WS_DISABLED | BS_DEFPUSHBUTTON, 0},
    {"PortListIsADropDownList", PortSelectTemplate, 2, WS_CHILD | WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST, CBS_SORT},
    {"YesIsTheDefault", FileInfoTemplate, 0, WS_TABSTOP | BS_DEFPUSHBUTTON, WS_DISABLED},
    {"NoIsAPlainPushButton", FileInfoTemplate, 1, WS_TABSTOP, BS_DEFPUSHBUTTON},
    {"LabelsShowAmpersands", FileInfoTemplate, 6, WS_CHILD | WS_VISIBLE | SS_NOPREFIX, SS_RIGHT | WS_TABSTOP},
    {"SelectedFileIsAGroupBox", FileInfoTemplate, 3, WS_CHILD | WS_VISIBLE | BS_GROUPBOX, WS_TABSTOP},
};

class ControlStyleTest : public ::testing::TestWithParam<StyleCase> {};

TEST_P(ControlStyleTest, HasTheStylesOfItsData)
{
    const StyleCase& c = GetParam();
    ModelessDialog dialog(c.data(), false);
    ASSERT_NE(dialog.get(), nullptr);
    // `index` is the control's place in the data; the window made it in
    // reading order.
    const std::vector<HWND> children = Children(dialog.get());
    const std::vector<std::size_t> order = ReadingOrder(c.data());
    // Inverts the order: from an index in the data to the place where the window made it. With an
    // order of {2, 0, 1}, index 0 is found at place 1. An index that is not found yields
    // order.size(), which the range check then stops.
    const auto made = static_cast<std::size_t>(
        std::find(order.begin(), order.end(), static_cast<std::size_t>(c.index)) - order.begin());
    ASSERT_LT(made, children.size());
    const auto style = static_cast<DWORD>(GetWindowLongW(children[made], GWL_STYLE));
    // Button and static kinds are numbers in the low bits, not flags.
    const DWORD kindMask = ClassOf(children[made]) == "Static" ? SS_TYPEMASK : 0x0F;
    // The kind must match as a whole number. BS_GROUPBOX is 7 and contains the bit of
    // BS_DEFPUSHBUTTON, which is 1, so a bit test would take a group box for a default button.
    EXPECT_EQ(style & kindMask, c.required & kindMask);
    EXPECT_EQ(style & c.required & ~kindMask, c.required & ~kindMask);
    EXPECT_EQ(style & c.forbidden & ~kindMask, 0u);
}

TEST(ControlStyle, TheLogHasAFrame)
{
    ModelessDialog dialog(MainWindowTemplate(), true);
    HWND log = GetDlgItem(dialog.get(), ControlId::kLog);
    ASSERT_NE(log, nullptr);
    // The dialog manager draws a bordered control's frame sunken.
    const bool border = (GetWindowLongW(log, GWL_STYLE) & WS_BORDER) != 0;
    const bool sunken = (GetWindowLongW(log, GWL_EXSTYLE) & WS_EX_CLIENTEDGE) != 0;
    EXPECT_TRUE(border || sunken);
}

INSTANTIATE_TEST_SUITE_P(Controls, ControlStyleTest, ::testing::ValuesIn(kStyles),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DialogStyle, TheMainWindowMinimizesAndTheDialogsHaveAModalFrame)
{
    ModelessDialog main(MainWindowTemplate(), true);
    ModelessDialog ports(PortSelectTemplate(), false);
    ASSERT_NE(main.get(), nullptr);
    ASSERT_NE(ports.get(), nullptr);
    const auto style = [](HWND w) { return static_cast<DWORD>(GetWindowLongW(w, GWL_STYLE)); };
    const auto exStyle = [](HWND w) { return static_cast<DWORD>(GetWindowLongW(w, GWL_EXSTYLE)); };

    // WS_CAPTION consists of two bits, one of them WS_BORDER, so the masked style is compared for
    // equality. A test for nonzero would pass with only some of the bits set.
    EXPECT_EQ(style(main.get()) & (WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX),
              DWORD{WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX});
    EXPECT_EQ(style(main.get()) & (WS_VISIBLE | WS_THICKFRAME | WS_MAXIMIZEBOX), 0u);
    EXPECT_EQ(exStyle(main.get()) & WS_EX_DLGMODALFRAME, 0u);

    EXPECT_EQ(style(ports.get()) & (WS_POPUP | WS_CAPTION | WS_SYSMENU), DWORD{WS_POPUP | WS_CAPTION | WS_SYSMENU});
    EXPECT_EQ(style(ports.get()) & (WS_MINIMIZEBOX | WS_THICKFRAME), 0u);
    EXPECT_NE(exStyle(ports.get()) & WS_EX_DLGMODALFRAME, 0u);
}

TEST(DialogTemplateText, CaptionsArriveAsUtf16)
{
    // The literals are split because a hex escape takes in every hex digit that follows: "\x9F"
    // directly before "e", or "\x9C" before "ber", would be read as one longer escape.
    const DialogTemplate data{
        1,
        "Gr\xC3\xB6\xC3\x9F"
        "e \xE2\x82\xAC",
        100,
        40,
        "MS Shell Dlg",
        8,
        false,
        {{7,
          ControlClass::Static,
          "\xC3\x9C"
          "ber",
          kStyleNone,
          {1, 1, 50, 8}}},
    };
    ModelessDialog dialog(data, true);
    ASSERT_NE(dialog.get(), nullptr);
    wchar_t text[32] = {};
    GetWindowTextW(dialog.get(), text, 32);
    EXPECT_STREQ(text, L"Gr\u00F6\u00DFe \u20AC");
    GetDlgItemTextW(dialog.get(), 7, text, 32);
    EXPECT_STREQ(text, L"\u00DCber");
}

TEST(DialogTemplateText, ARectangleBeyondATemplateWordIsRefused)
{
    // Only x is out of range: 40000 is above 32767, the most a signed 16-bit template coordinate
    // holds. The exception comes while the bytes are built, before any window exists.
    DialogTemplate data{
        1, "x", 100, 40, "MS Shell Dlg", 8, false, {{7, ControlClass::Static, "", kStyleNone, {40000, 1, 50, 8}}}};
    EXPECT_THROW(MakeDialogTemplate(data, true), std::out_of_range);
}

} // namespace
