// The Win32 bench window in this process, over copies the test scripts
// and ports it plugs in: the rows' columns and checks, an upgrade of the
// checked rows only, a power request, a close while copies run, the
// keyboard and every control's accessible name.
#include "gui/win32/Win32BenchWindow.h"
// windows.h would rename the fake's MessageBox.
#undef MessageBox
#include "app/ModalUi.h"
#include "host/WideText.h"
#include "res/DialogTemplate.h"
#include "sim/ImageBuilder.h"
#include "support/FakeModalUi.h"
#include "support/PluggedHost.h"
#include "support/ScriptedCopy.h"
#include "support/SurveyListing.h"
#include "support/TempDir.h"

#include "DialogDriver.h"

#include <oleacc.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

namespace {

using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

// The four Log texts are what the lines list later shows for the device. The Outcome is not among
// them; it appears in the State column.
const Script kSucceeds{{Log("Resetting target."), Log("ZIRBootload found at E:\\"), Log("Erasing old firmware..."),
                        Log("Upgrade successful."), Outcome("succeeded")}};

// What each control is called, in tab order, with whether it takes Tab.
struct Control {
    int id;
    const char* name;
};
// Holds both Upgrade and Stop, though the Tab cycles the tests expect contain one or the other, as
// a disabled control is passed over.
const std::vector<Control> kFocusable{
    {ControlId::kBenchChooseImage, "Choose image\u2026"},
    {ControlId::kBenchRows, "Devices"},
    {ControlId::kBenchLines, "Lines of the selected device"},
    {ControlId::kBenchUpgrade, "Upgrade"},
    {ControlId::kBenchStop, "Stop"},
    {ControlId::kCancel, "Close"},
};

// The alerts raised for the summary's label, as a screen reader hears them.
std::vector<HWND> t_alerts;

void CALLBACK OnAlert(HWINEVENTHOOK, DWORD, HWND window, LONG object, LONG child, DWORD, DWORD)
{
    // Keeps alerts for a window's client object itself and drops those for its child elements. The
    // hook is out of context, so this runs on the hooking thread while it serves messages;
    // t_alerts therefore needs no lock.
    if (object == OBJID_CLIENT && child == CHILDID_SELF)
        t_alerts.push_back(window);
}

// Runs the real window over fakes. A test plugs devices and fills `scripts` and `kz1Ports`, then
// calls Open; the session starts its copies through Start, which hands out scripted ones, and
// FakeModalUi answers the questions. The tests then read the controls by window messages and
// compare them with the session's table.
class Win32BenchWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ImageSpec recipe;
        recipe.version = {2, 1, 0, 7};
        ASSERT_TRUE(WriteImage(image, recipe));
        settings.listPause = 1ms;
        settings.stopGrace = 0ms;
        settings.startCopy = [this](const std::vector<std::string>& args, std::string&) { return Start(args); };
        // The copies are scripted, so waiting for them is a one-millisecond sleep that ignores the
        // list it is given.
        settings.waitForCopies = [](const std::vector<ChildProcess*>&, int) { std::this_thread::sleep_for(1ms); };
        t_alerts.clear();
    }

    // The window goes first, while the scripts, journals and mutex that the startCopy callback
    // reaches through `this` still exist.
    void TearDown() override { window.reset(); }

    std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& args)
    {
        std::lock_guard lock(m_mutex);
        // Listing copies report to `listings`, so `journal` holds upgrade entries only and a test
        // can compare it whole. The port in args.at(2) decides whether the device is described as
        // a KZ1.
        if (args.at(0) == "list") {
            const bool kz1 = kz1Ports.count(args.at(2)) > 0;
            return std::make_unique<ScriptedCopy>("list", Script{{SurveyListing(args.at(2), kz1)}}, listings);
        }
        // For the location "usb1/1-A" this is 'A', the key that ties a device to its script and
        // its journal entries. A device without a script gets an empty one, since operator[]
        // inserts it.
        const char d = args.at(3).back(); // the location's last letter
        journal.push_back(std::string("start ") + d);
        return std::make_unique<ScriptedCopy>(std::string(1, d), scripts[d], journal);
    }

    // The window over the plugged devices, its rows listed and the image
    // chosen through its button.
    void Open(std::size_t rows)
    {
        // Devices and `kz1Ports` must be set before this, because listing begins as soon as the
        // session starts. A failed ASSERT in this helper returns only from the helper; the calling
        // test goes on.
        window = std::make_unique<Win32BenchWindow>(host, ui, settings);
        ASSERT_TRUE(window->Created());
        ShowWindow(window->Handle(), SW_SHOW);
        window->Session().Start();
        ASSERT_TRUE(WaitFor([&] { return ItemCount() == rows; })) << ItemCount();
        // Queued before the click so that the file question finds its answer.
        ui.fileAnswers = {image.string()};
        Click(window->Handle(), ControlId::kBenchChooseImage);
        ASSERT_TRUE(WaitFor([&] { return window->Session().Table().Image().has_value(); }));
    }

    // Serves the window until `done` holds; false after five seconds.
    bool WaitFor(const std::function<bool()>& done)
    {
        const auto end = std::chrono::steady_clock::now() + 5s;
        // The deadline is part of the condition, so serving ends either way. `done` is then asked
        // once more to tell success from a timeout.
        window->ServeUntil([&] { return done() || std::chrono::steady_clock::now() > end; });
        return done();
    }

    void UpgradeAndWait()
    {
        Click(window->Handle(), ControlId::kBenchUpgrade);
        // Waiting for the start first matters: the table is also not running before the upgrade
        // begins, so the second wait alone could pass at once. The test must have queued a Yes
        // beforehand.
        ASSERT_TRUE(WaitFor([&] { return window->Session().Table().Running(); }));
        ASSERT_TRUE(WaitFor([&] { return !window->Session().Table().Running(); }));
    }

    HWND Item(int id) const { return GetDlgItem(window->Handle(), id); }
    HWND List() const { return Item(ControlId::kBenchRows); }
    bool Enabled(int id) const { return IsWindowEnabled(Item(id)) != FALSE; }

    std::size_t ItemCount() const { return static_cast<std::size_t>(SendMessageW(List(), LVM_GETITEMCOUNT, 0, 0)); }

    std::string Cell(int row, int column) const
    {
        wchar_t text[512] = {};
        LVITEMW item{};
        item.iSubItem = column;
        item.pszText = text;
        item.cchTextMax = 512;
        // The row goes in wParam and the column in iSubItem. The result is the number of
        // characters copied, so text longer than the buffer is cut at its size.
        const LRESULT n = SendMessageW(List(), LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
        return Utf8(std::wstring(text, static_cast<std::size_t>(n)));
    }

    Lines RowCells(int row) const
    {
        Lines cells;
        for (int column = 0; column < BenchColumn::kCount; ++column)
            cells.push_back(Cell(row, column));
        return cells;
    }

    // The check box is a state image whose index sits in bits 12 to 15: 1 is an empty box and 2 a
    // ticked one. A state of 0x2000 shifted right by 12 gives 2.
    bool Ticked(int row) const { return (SendMessageW(List(), LVM_GETITEMSTATE, row, LVIS_STATEIMAGEMASK) >> 12) == 2; }

    // What the list view does when the user clicks a row's box.
    void ClickBox(int row)
    {
        LVITEMW state{};
        state.stateMask = LVIS_STATEIMAGEMASK;
        // Asks for the opposite of the present box. The window may refuse the change, so tests
        // read the result back with Ticked.
        state.state = INDEXTOSTATEIMAGEMASK(Ticked(row) ? 1 : 2);
        SendMessageW(List(), LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&state));
        window->ServePending();
    }

    void Select(int row)
    {
        LVITEMW state{};
        // Sets the keyboard focus on the row as well as the selection; Space acts on the focused
        // row.
        state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        state.state = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageW(List(), LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&state));
        window->ServePending();
    }

    Lines ListBoxLines() const
    {
        const HWND list = Item(ControlId::kBenchLines);
        Lines lines;
        const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            // LB_GETTEXTLEN leaves out the terminating null that LB_GETTEXT writes, so one more
            // character is reserved and then cut off by the resize. "Upgrade successful." has 19
            // characters: the buffer takes 20 and the string ends at 19.
            std::wstring line(static_cast<std::size_t>(SendMessageW(list, LB_GETTEXTLEN, i, 0)) + 1, L'\0');
            line.resize(static_cast<std::size_t>(
                SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(line.data()))));
            lines.push_back(Utf8(line));
        }
        return lines;
    }

    // What the list view asks its parent for when the pointer rests on a row.
    std::string InfoTip(int row) const
    {
        wchar_t text[1024] = {};
        NMLVGETINFOTIPW tip{};
        // The notification is built by hand and sent straight to the parent, so no pointer has to
        // rest on the list. The text stays empty if the window does not fill it.
        tip.hdr.hwndFrom = List();
        tip.hdr.idFrom = ControlId::kBenchRows;
        tip.hdr.code = LVN_GETINFOTIPW;
        tip.pszText = text;
        tip.cchTextMax = 1024;
        tip.iItem = row;
        SendMessageW(window->Handle(), WM_NOTIFY, ControlId::kBenchRows, reinterpret_cast<LPARAM>(&tip));
        return Utf8(text);
    }

    // The controls Tab reaches, from the first, until it comes round again.
    std::vector<int> TabCycle()
    {
        std::vector<int> visited;
        // Starting on Close, the last stop, makes the first Tab wrap round to the first control
        // that can take the focus.
        SetFocus(Item(ControlId::kCancel));
        // Twelve presses are twice the number of focusable controls, which bounds the loop if the
        // focus never returns to the first one visited. With five stops the sixth press meets the
        // first again and ends it.
        for (int i = 0; i < 12; ++i) {
            PressKey(window->Handle(), VK_TAB);
            window->ServePending();
            const int id = GetDlgCtrlID(GetFocus());
            if (!visited.empty() && id == visited.front())
                break;
            visited.push_back(id);
        }
        return visited;
    }

    TempDir dir;
    std::filesystem::path image = dir / "KZ_2_1_0_7.BIN";
    PluggedHost host;
    FakeModalUi ui;
    BenchSessionSettings settings;
    std::set<std::string> kz1Ports;
    std::map<char, Script> scripts;
    std::mutex m_mutex;
    Lines journal;
    Lines listings;
    std::unique_ptr<Win32BenchWindow> window;
};

TEST_F(Win32BenchWindowTest, RowsShowTheirColumnsAndAKz1IsLeftUncheckedWithItsReason)
{
    host.Plug('A', "usb1/1-A");
    host.Plug('K', "usb1/1-K");
    // Has to be set before Open, as the listing made there decides the family and whether the row
    // starts checked.
    kz1Ports = {"/dev/ttyK"};
    Open(2);

    Lines headers;
    for (int column = 0; column < BenchColumn::kCount; ++column) {
        wchar_t text[64] = {};
        LVCOLUMNW c{};
        c.mask = LVCF_TEXT;
        c.pszText = text;
        c.cchTextMax = 64;
        ASSERT_TRUE(SendMessageW(List(), LVM_GETCOLUMNW, column, reinterpret_cast<LPARAM>(&c)));
        headers.push_back(Utf8(text));
    }
    EXPECT_EQ(headers, (Lines{"Device", "USB location", "Family", "Version", "CRC", "Timestamp", "Progress", "State"}));
    EXPECT_EQ(RowCells(0),
              (Lines{"ZIR A", "usb1/1-A", "KZ or JT", "1.0.5.2", "0x1A2B", "Jan 15 2024 10:20:30", "", ""}));
    EXPECT_EQ(RowCells(1), (Lines{"ZIR K", "usb1/1-K", "KZ1", "1.0.5.2", "0x1A2B", "Jan 15 2024 10:20:30", "",
                                  "left alone: KZ1 takes its own firmware"}));
    EXPECT_TRUE(Ticked(0));
    EXPECT_FALSE(Ticked(1));
    EXPECT_EQ(TextOf(Item(ControlId::kBenchImage)),
              "KZ_2_1_0_7.BIN: version 2.1.0.7, CRC 0x1A2B, Jan 15 2024 10:20:30, for KZ or JT devices");
    EXPECT_TRUE(Enabled(ControlId::kBenchUpgrade));
    EXPECT_FALSE(Enabled(ControlId::kBenchStop));
    // The whole row, as a screen reader reads it.
    EXPECT_EQ(InfoTip(1), window->Session().Table().RowText(1));
    EXPECT_NE(InfoTip(1).find("not checked: KZ1 takes its own firmware"), std::string::npos) << InfoTip(1);

    ClickBox(1);
    EXPECT_FALSE(Ticked(1)) << "a row that cannot be checked keeps its empty box";
    EXPECT_FALSE(window->Session().Table().Rows()[1].checked);
    // Row 1 cannot be checked, so clearing row 0 leaves nothing to upgrade and the button must go
    // grey. The box in the list and `checked` in the table are tested separately because they are
    // two records that must agree.
    ClickBox(0);
    EXPECT_FALSE(Ticked(0));
    EXPECT_FALSE(window->Session().Table().Rows()[0].checked);
    EXPECT_FALSE(Enabled(ControlId::kBenchUpgrade)) << "nothing is checked";
    EXPECT_EQ(InfoTip(0), window->Session().Table().RowText(0));
}

TEST_F(Win32BenchWindowTest, AYesUpgradesOnlyTheCheckedRowsEachShowingItsOutcome)
{
    for (char d : {'A', 'B', 'C'}) {
        host.Plug(d, std::string("usb1/1-") + d);
        scripts[d] = kSucceeds;
    }
    Open(3);
    // Rows that can be upgraded start checked, so this click takes B out of the run.
    ClickBox(1);
    ui.yesNoAnswers = {kIdYes};

    UpgradeAndWait();

    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text.substr(0, ui.boxes[0].text.find('\n')), "Upgrade 2 devices with KZ_2_1_0_7.BIN?");
    // The copies of A and C may start and end in any order, so the journal is sorted before it is
    // compared. Sorting puts the "gone" entries ahead of the "start" ones.
    std::sort(journal.begin(), journal.end());
    EXPECT_EQ(journal, (Lines{"gone A", "gone C", "start A", "start C"}));
    const std::vector<std::pair<int, Lines>> shown{
        {0, {"succeeded", "100%"}},
        {1, {"not chosen", "0%"}},
        {2, {"succeeded", "100%"}},
    };
    for (const auto& [row, cells] : shown) {
        SCOPED_TRACE(row);
        EXPECT_EQ((Lines{Cell(row, BenchColumn::kState), Cell(row, BenchColumn::kProgress)}), cells);
    }
    EXPECT_EQ(TextOf(Item(ControlId::kBenchSummary)), "Bench done: 2 succeeded, 1 not chosen.");
    EXPECT_TRUE(Enabled(ControlId::kBenchUpgrade)) << "the bench may run again";

    Select(2);
    EXPECT_EQ(ListBoxLines(), (Lines{"Resetting target.", "ZIRBootload found at E:\\", "Erasing old firmware...",
                                     "Upgrade successful."}));
    Select(1);
    EXPECT_TRUE(ListBoxLines().empty());

    // The bar is drawn over the cell: a full one in the highlight's colour
    // at its left, an empty one without.
    RedrawWindow(List(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    const auto left = [&](int row) {
        RECT cell{};
        // LVM_GETSUBITEMRECT takes its input in the rectangle it fills: the column in top and the
        // wanted part in left. Both are overwritten by the reply.
        cell.top = BenchColumn::kProgress;
        cell.left = LVIR_BOUNDS;
        SendMessageW(List(), LVM_GETSUBITEMRECT, row, reinterpret_cast<LPARAM>(&cell));
        const HDC dc = GetDC(List());
        // Samples six pixels inside the cell at half its height, clear of the edges, where a full
        // bar covers the background and an empty one does not.
        const COLORREF pixel = GetPixel(dc, cell.left + 6, (cell.top + cell.bottom) / 2);
        ReleaseDC(List(), dc);
        return pixel;
    };
    EXPECT_EQ(left(0), GetSysColor(COLOR_HIGHLIGHT));
    EXPECT_NE(left(1), GetSysColor(COLOR_HIGHLIGHT));
}

TEST_F(Win32BenchWindowTest, TheSelectionAndItsLinesFollowTheirDeviceAsRowsGo)
{
    for (char d : {'A', 'B', 'C'}) {
        host.Plug(d, std::string("usb1/1-") + d);
        scripts[d] = {{Log(std::string("line of ") + d), Outcome("succeeded")}};
    }
    Open(3);
    ui.yesNoAnswers = {kIdYes};
    UpgradeAndWait();
    Select(2);
    ASSERT_EQ(ListBoxLines(), Lines{"line of C"});

    // With A gone, B and C move up to rows 0 and 1. The selection must move from row 2 to row 1
    // with C, and its lines must stay.
    host.Pull('A');
    ASSERT_TRUE(WaitFor([&] { return ItemCount() == 2; }));
    EXPECT_EQ(Cell(1, BenchColumn::kDevice), "ZIR C");
    // Starting from -1 searches from the first row; the result is -1 when no row is selected.
    EXPECT_EQ(SendMessageW(List(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 1);
    EXPECT_EQ(ListBoxLines(), Lines{"line of C"});

    // The opposite case: the selected device itself goes. C then moves into row 0, so a selection
    // kept by row number would wrongly pass to it.
    Select(0);
    ASSERT_EQ(ListBoxLines(), Lines{"line of B"});
    host.Pull('B');
    ASSERT_TRUE(WaitFor([&] { return ItemCount() == 1; }));
    EXPECT_EQ(SendMessageW(List(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), -1)
        << "C took B's place, not its selection";
    EXPECT_TRUE(ListBoxLines().empty()) << "C's lines are not shown as B's";
}

// A device waiting for power asks in its row and aloud; closing while it
// waits asks first: No keeps the bench going, Yes stops it and closes.
TEST_F(Win32BenchWindowTest, APowerRequestIsShownAndSaidAndClosingAsksFirst)
{
    host.Plug('A', "usb1/1-A");
    host.Plug('B', "usb1/1-B");
    // A's script has no Outcome, so its upgrade is still open when the test tries to close the
    // window.
    scripts['A'] = {{Log("Resetting target."), Log("Please remove power from the device.")}, true, true};
    scripts['B'] = kSucceeds;
    Open(2);
    // Installed before the upgrade starts so that the first alert is not missed, and limited to
    // this process and thread. The alerts arrive while WaitFor serves messages.
    const HWINEVENTHOOK hook = SetWinEventHook(EVENT_SYSTEM_ALERT, EVENT_SYSTEM_ALERT, nullptr, OnAlert,
                                               GetCurrentProcessId(), GetCurrentThreadId(), WINEVENT_OUTOFCONTEXT);
    // Used in order: Yes starts the upgrade, No refuses the first close and Yes accepts the
    // second, which accounts for the three boxes counted at the end.
    ui.yesNoAnswers = {kIdYes, kIdNo, kIdYes};
    Click(window->Handle(), ControlId::kBenchUpgrade);
    const BenchTable& table = window->Session().Table();
    // Waits until A asks for power, B has its outcome and the alert has arrived. The checks below
    // compare all three, so waiting for one alone would make them depend on timing.
    ASSERT_TRUE(WaitFor([&] {
        return table.Rows().size() == 2 && table.Rows()[0].state == BenchState::WaitingForPower &&
               table.Rows()[1].outcome.has_value() && !t_alerts.empty();
    }));
    UnhookWinEvent(hook);

    EXPECT_EQ(Cell(0, BenchColumn::kState), "waiting for power: Remove power from ZIR A at usb1/1-A.");
    EXPECT_EQ(Cell(0, BenchColumn::kProgress), "70%");
    EXPECT_EQ(Cell(1, BenchColumn::kState), "succeeded");
    EXPECT_EQ(TextOf(Item(ControlId::kBenchSummary)), "Remove power from ZIR A at usb1/1-A.");
    EXPECT_EQ(t_alerts.front(), Item(ControlId::kBenchSummary));
    EXPECT_NE(InfoTip(0).find("Remove power from ZIR A at usb1/1-A."), std::string::npos) << InfoTip(0);
    EXPECT_EQ(TabCycle(), (std::vector<int>{ControlId::kBenchRows, ControlId::kBenchLines, ControlId::kBenchStop,
                                            ControlId::kCancel}))
        << "while it runs, Choose image and Upgrade are left out";

    // The first attempt closes the window by WM_CLOSE and the second uses the Close button. Both
    // must ask the same question, which the comparison of the two box texts confirms.
    PostMessageW(window->Handle(), WM_CLOSE, 0, 0);
    window->ServePending();
    EXPECT_FALSE(window->HasEnded()) << "the user said No";
    EXPECT_TRUE(table.Running());
    Click(window->Handle(), ControlId::kCancel);
    window->ServePending();
    EXPECT_TRUE(window->HasEnded());
    // Ending hides the window without destroying it, so the cells can still be read below.
    EXPECT_FALSE(IsWindowVisible(window->Handle()));
    EXPECT_FALSE(table.Running());
    EXPECT_EQ(Cell(0, BenchColumn::kState), "interrupted");
    ASSERT_EQ(ui.boxes.size(), 3u);
    EXPECT_EQ(ui.boxes[1].text, ui.boxes[2].text);
    EXPECT_NE(ui.boxes[1].text.find("Stop their upgrades and close the bench?"), std::string::npos);
    window->RunWindowLoop(); // returns at once
}

TEST_F(Win32BenchWindowTest, TheKeyboardReachesEveryCommand)
{
    host.Plug('A', "usb1/1-A");
    scripts['A'] = kSucceeds;
    Open(1);

    // Stop has the tab stop style even while it is disabled, so its absence from the cycle below
    // comes from its state and not from its style.
    for (const Control& c : kFocusable)
        EXPECT_TRUE(GetWindowLongPtrW(Item(c.id), GWL_STYLE) & WS_TABSTOP) << c.name;
    EXPECT_EQ(TabCycle(), (std::vector<int>{ControlId::kBenchChooseImage, ControlId::kBenchRows, ControlId::kBenchLines,
                                            ControlId::kBenchUpgrade, ControlId::kCancel}))
        << "Stop is left out while nothing runs";

    // Space toggles the row the keyboard is on.
    SetFocus(List());
    Select(0);
    // The row starts checked, so the first Space clears it and the second ticks it again, which
    // leaves Upgrade enabled for the Enter that follows.
    for (bool checked : {false, true}) {
        PressKey(window->Handle(), VK_SPACE);
        window->ServePending();
        EXPECT_EQ(window->Session().Table().Rows()[0].checked, checked);
        EXPECT_EQ(Ticked(0), checked);
    }

    // Enter is Upgrade, from the table too; it asks, and No leaves it.
    PressKey(window->Handle(), VK_RETURN);
    ASSERT_TRUE(WaitFor([&] { return !ui.boxes.empty() && !window->Session().Table().Running(); }));
    EXPECT_EQ(ui.boxes.size(), 1u);
    // An empty journal shows that no upgrade copy was started, not merely that none is running
    // now.
    EXPECT_TRUE(journal.empty());

    // Not once nothing is checked.
    PressKey(window->Handle(), VK_SPACE);
    window->ServePending();
    ASSERT_FALSE(Enabled(ControlId::kBenchUpgrade));
    PressKey(window->Handle(), VK_RETURN);
    window->ServePending();
    // The count is still the one box from the first Enter, so the second Enter asked nothing.
    EXPECT_EQ(ui.boxes.size(), 1u);
    EXPECT_FALSE(window->Session().Table().Running());

    PressKey(window->Handle(), VK_ESCAPE);
    window->ServePending();
    EXPECT_TRUE(window->HasEnded()) << "Escape closes an idle bench without asking";
    EXPECT_EQ(ui.boxes.size(), 1u);
}

TEST_F(Win32BenchWindowTest, EveryControlHasAnAccessibleName)
{
    host.Plug('A', "usb1/1-A");
    Open(1);
    // COM is initialized before the accessible objects are fetched and closed only after the loop
    // has released each of them.
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    std::map<int, std::string> names;
    for (HWND child : Children(window->Handle())) {
        IAccessible* object = nullptr;
        ASSERT_EQ(AccessibleObjectFromWindow(child, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                             reinterpret_cast<void**>(&object)),
                  S_OK)
            << ClassOf(child);
        VARIANT self{};
        self.vt = VT_I4;
        // Asks for the name of the object itself and not of one of its children, such as a list
        // row.
        self.lVal = CHILDID_SELF;
        BSTR name = nullptr;
        object->get_accName(self, &name);
        const std::string text = name ? Utf8(name) : std::string();
        SysFreeString(name);
        object->Release();
        EXPECT_FALSE(text.empty()) << ClassOf(child) << " " << GetDlgCtrlID(child) << " has no name";
        // Every child window must have some name, but only the focusable controls are held to an
        // exact one, so the names are kept by control number for the comparison below.
        names[GetDlgCtrlID(child)] = text;
    }
    CoUninitialize();
    // A control that was not among the children reads as an empty name here and fails the
    // comparison.
    for (const Control& c : kFocusable)
        EXPECT_EQ(names[c.id], c.name);
}

} // namespace
