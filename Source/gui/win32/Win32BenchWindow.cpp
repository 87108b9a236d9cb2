/*
 * Shows a bench session in a modeless dialog: a table of devices with check boxes, the lines of
 * the selected device, a summary and the command buttons. User input goes from DialogProc through
 * OnCommand and OnNotify to the session; the change calls go the other way, reading the session's
 * table again and bringing the controls up to date. m_settingItems marks changes the code itself
 * makes to the table's items, so that they are not taken for the user's clicks, and m_itemPaths
 * remembers which device each item shows. A worker reaches the window through RunOnUiThread.
 */
#include "gui/win32/Win32BenchWindow.h"

#include "gui/win32/AccessibleName.h"
#include "gui/win32/DialogLoop.h"

#include "gui/win32/DialogTemplateBytes.h"
#include "gui/win32/ProgramIcon.h"
#include "gui/win32/UiaNotification.h"
#include "host/WideText.h"

#include <algorithm>
#include <array>
#include <limits>

namespace {

// A worker's call, handed over by SendMessage: lParam points to the call.
constexpr UINT kRunCallMessage = WM_APP + 1;

// Shares of the list view's width, in BenchColumn order.
constexpr std::array<int, BenchColumn::kCount> kColumnShares{21, 10, 8, 8, 7, 15, 9, 22};

// The template keeps all the headers in the table's caption, parted by tabs: "A\tB" gives "A" and
// "B". The last piece has no tab after it and ends the loop.
std::vector<std::string> ColumnHeaders()
{
    std::string_view caption;
    for (const ControlTemplate& c : BenchWindowTemplate().controls)
        if (c.id == ControlId::kBenchRows)
            caption = c.caption;
    std::vector<std::string> headers;
    for (std::size_t start = 0;;) {
        const std::size_t tab = caption.find('\t', start);
        headers.emplace_back(caption.substr(start, tab == std::string_view::npos ? caption.npos : tab - start));
        if (tab == std::string_view::npos)
            break;
        start = tab + 1;
    }
    // Pads missing headers with empty ones and drops surplus ones, so AddColumns may index by any
    // column.
    headers.resize(BenchColumn::kCount);
    return headers;
}

// A row taken by the bench shows how far it got; the others leave the
// column empty, which the bar's drawing reads as nothing to draw.
bool Taken(const BenchRow& row)
{
    return row.state.has_value() || row.outcome.has_value();
}

// The most final fact wins: an outcome hides the state, and a state hides the reason a row was
// left alone. A state with a request reads as "state: request"; a row with none of these gives an
// empty text.
std::string StateText(const BenchRow& row)
{
    if (row.outcome)
        return BenchOutcomeWords(*row.outcome);
    if (row.state) {
        std::string text = BenchStateName(*row.state);
        if (!row.request.empty())
            text += ": " + row.request;
        return text;
    }
    if (!row.reason.empty())
        return "left alone: " + row.reason;
    return {};
}

std::string CellText(const BenchRow& row, int column)
{
    const AttachedDevice& d = row.listed.device;
    switch (column) {
    case BenchColumn::kDevice:
        return d.name;
    case BenchColumn::kLocation:
        return row.listed.location.empty() ? std::string("unknown") : row.listed.location;
    case BenchColumn::kFamily:
        return FamilyText(d.kz1);
    case BenchColumn::kVersion:
        return d.answered ? d.info.version : std::string("unknown");
    case BenchColumn::kCrc:
        return d.answered ? d.info.crc : std::string();
    case BenchColumn::kTimestamp:
        return d.answered ? d.info.timestamp : std::string();
    case BenchColumn::kState:
        return StateText(row);
    case BenchColumn::kProgress:
        return Taken(row) ? std::to_string(row.progress) + "%" : std::string();
    default:
        return {};
    }
}

void SetText(HWND window, const std::string& text)
{
    SetWindowTextW(window, Wide(text).c_str());
}

void AddLine(HWND list, const std::string& text)
{
    const std::wstring line = Wide(text);
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
}

} // namespace

Win32BenchWindow::Win32BenchWindow(DeviceHost& host, ModalUi& ui, BenchSessionSettings settings)
    : m_session(host, ui, *this, std::move(settings))
{
    // The table is a common control: its class must be registered before
    // the template names it, whoever makes the window.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);

    // The template's words must stay in memory until the dialog has been created from them.
    const std::vector<WORD> bytes = MakeDialogTemplate(BenchWindowTemplate(), true);
    m_window.reset(CreateDialogIndirectParamW(GetModuleHandleW(nullptr),
                                              reinterpret_cast<LPCDLGTEMPLATEW>(bytes.data()), nullptr, DialogProc,
                                              reinterpret_cast<LPARAM>(this)));
    // Without a window there is nothing to set up; the destructor makes the same check.
    if (!Created())
        return;
    SetProgramIcon(Handle());
    // A list view and a list box have no text of their own: a screen
    // reader names them after the label before them on Windows, after
    // their window text elsewhere (Wine), so they carry the label's words;
    // their annotation says the same without the colon, with their role
    // where the system does not know it.
    SetText(Rows(), "Devices");
    SetText(Item(ControlId::kBenchLines), "Lines of the selected device");
    SetAccessibleName(Rows(), "Devices");
    SetAccessibleName(Item(ControlId::kBenchLines), "Lines of the selected device");
    SendMessageW(Rows(), LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
                 LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP | LVS_EX_DOUBLEBUFFER);
    AddColumns();
    // Enter now sends Upgrade's number wherever no other button takes it, which is why OnCommand
    // checks that the control is enabled.
    SendMessageW(Handle(), DM_SETDEFID, ControlId::kBenchUpgrade, 0);
    // Nothing has been shown yet, so these two calls fill in the texts and set the buttons from
    // the session's opening state.
    BenchChanged();
    CommandsChanged();
    // Comes after CommandsChanged, which decides whether this button is enabled: a disabled
    // control cannot take the focus.
    SetFocus(Item(ControlId::kBenchChooseImage));
}

Win32BenchWindow::~Win32BenchWindow()
{
    // The order matters. The session shuts down while the window still exists, since it may call
    // back into it. Then the window forgets this object, so messages sent while it is being
    // destroyed find a null pointer in DialogProc rather than a half-destroyed object.
    m_session.Shutdown();
    if (Created())
        SetWindowLongPtrW(Handle(), DWLP_USER, 0);
    m_window.reset();
}

void Win32BenchWindow::AddColumns()
{
    RECT client{};
    GetClientRect(Rows(), &client);
    // Room is kept for a vertical scroll bar, so its appearance does not force a horizontal one.
    // The floor of 200 pixels keeps the shares usable when the client area is tiny.
    const int width = std::max<int>(client.right - client.left - GetSystemMetrics(SM_CXVSCROLL), 200);
    const std::vector<std::string> headers = ColumnHeaders();
    for (int column = 0; column < BenchColumn::kCount; ++column) {
        std::wstring text = Wide(headers[static_cast<std::size_t>(column)]);
        LVCOLUMNW c{};
        c.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM | LVCF_FMT;
        c.fmt = column == BenchColumn::kProgress ? LVCFMT_CENTER : LVCFMT_LEFT;
        // The shares are percentages that add up to 100: of 800 pixels the first column gets 800 *
        // 21 / 100 = 168. Division rounds down, so the columns together never exceed the width.
        c.cx = width * kColumnShares[static_cast<std::size_t>(column)] / 100;
        c.pszText = text.data();
        c.iSubItem = column;
        SendMessageW(Rows(), LVM_INSERTCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&c));
    }
}

INT_PTR CALLBACK Win32BenchWindow::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
        return FALSE; // the constructor sets the focus
    }
    // Null before WM_INITDIALOG and again once the destructor has cleared it.
    auto* self = reinterpret_cast<Win32BenchWindow*>(GetWindowLongPtrW(hwnd, DWLP_USER));
    if (!self)
        return FALSE;
    switch (message) {
    case WM_COMMAND:
        // BN_CLICKED is 0, which is also the high word of the commands the dialog manager makes
        // from Enter and Escape, so these pass along with real clicks.
        if (HIWORD(wParam) != BN_CLICKED)
            return FALSE;
        self->OnCommand(LOWORD(wParam));
        return TRUE;
    case WM_NOTIFY: {
        const auto& header = *reinterpret_cast<const NMHDR*>(lParam);
        if (header.idFrom != static_cast<UINT_PTR>(ControlId::kBenchRows))
            return FALSE;
        // A dialog procedure's own return value says merely that the message was handled. The list
        // view reads its answer, such as the custom draw flags, from DWLP_MSGRESULT.
        SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, self->OnNotify(header));
        return TRUE;
    }
    case WM_CLOSE:
        self->OnClose();
        return TRUE;
    // The sender is blocked in SendMessageW until this returns, so the function that lParam points
    // to is still alive.
    case kRunCallMessage:
        (*reinterpret_cast<const std::function<void()>*>(lParam))();
        return TRUE;
    default:
        return FALSE;
    }
}

void Win32BenchWindow::OnCommand(int id)
{
    // Enter reaches the default button's number even while it is disabled.
    if (id != IDCANCEL && !IsWindowEnabled(Item(id)))
        return;
    switch (id) {
    case ControlId::kBenchChooseImage:
        m_session.ChooseImage();
        break;
    case ControlId::kBenchUpgrade:
        m_session.Upgrade();
        break;
    case ControlId::kBenchStop:
        m_session.Stop();
        break;
    case IDCANCEL: // the Close button and Escape
        OnClose();
        break;
    default:
        break;
    }
}

// Returns what the list view is to receive as its answer. The header is the first member of the
// larger structure named by its code, hence the casts; an info tip is answered by writing into the
// list view's own buffer.
LRESULT Win32BenchWindow::OnNotify(const NMHDR& header)
{
    switch (header.code) {
    case LVN_ITEMCHANGED:
        OnItemChanged(reinterpret_cast<const NMLISTVIEW&>(header));
        return 0;
    case NM_CUSTOMDRAW:
        return OnCustomDraw(const_cast<NMLVCUSTOMDRAW&>(reinterpret_cast<const NMLVCUSTOMDRAW&>(header)));
    case LVN_GETINFOTIPW: {
        auto& tip = const_cast<NMLVGETINFOTIPW&>(reinterpret_cast<const NMLVGETINFOTIPW&>(header));
        if (tip.iItem < 0 || !tip.pszText || tip.cchTextMax <= 0)
            return 0;
        const std::wstring text = Wide(m_session.Table().RowText(static_cast<std::size_t>(tip.iItem)));
        // cchTextMax counts the terminator: with room for 260, at most 259 characters are copied
        // and the zero follows them.
        const std::size_t n = std::min(text.size(), static_cast<std::size_t>(tip.cchTextMax) - 1);
        std::copy_n(text.begin(), n, tip.pszText);
        tip.pszText[n] = L'\0';
        return 0;
    }
    default:
        return 0;
    }
}

void Win32BenchWindow::OnItemChanged(const NMLISTVIEW& change)
{
    // A negative index stands for all items at once and names no row.
    if (change.iItem < 0 || !(change.uChanged & LVIF_STATE))
        return;
    // The bits that differ. Ticking a box takes the state image from 0x1000 to 0x2000, so the
    // result is 0x3000, which meets LVIS_STATEIMAGEMASK.
    const UINT changed = change.uNewState ^ change.uOldState;
    // Comes before the m_settingItems check, so the lines follow the selection even when the code
    // moved it.
    if (changed & LVIS_SELECTED)
        ShowLines();
    // ShowRow writes the boxes too; without the flag its writes would come back to the session as
    // clicks.
    if (m_settingItems || !(changed & LVIS_STATEIMAGEMASK))
        return;
    // State image 2 is the ticked box, 1 the empty one.
    const bool checked = ((change.uNewState & LVIS_STATEIMAGEMASK) >> 12) == 2;
    const auto row = static_cast<std::size_t>(change.iItem);
    if (row < m_session.Table().Rows().size() && m_session.Table().Rows()[row].checked != checked)
        m_session.SetChecked(row, checked); // shows the row again, so a refused check is undone
}

// The list view draws in stages and sends the finer ones on request: the whole list asks for
// items, each item for its cells. CDRF_SKIPDEFAULT on the progress cell keeps the list view from
// drawing its text over the bar.
LRESULT Win32BenchWindow::OnCustomDraw(NMLVCUSTOMDRAW& draw) const
{
    switch (draw.nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
        return CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT:
        return CDRF_NOTIFYSUBITEMDRAW;
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM:
        if (draw.iSubItem != BenchColumn::kProgress)
            return CDRF_DODEFAULT;
        DrawProgress(draw);
        return CDRF_SKIPDEFAULT;
    default:
        return CDRF_DODEFAULT;
    }
}

void Win32BenchWindow::DrawProgress(const NMLVCUSTOMDRAW& draw) const
{
    const auto row = static_cast<std::size_t>(draw.nmcd.dwItemSpec);
    const std::vector<BenchRow>& rows = m_session.Table().Rows();
    RECT cell{};
    // LVM_GETSUBITEMRECT takes its input in the rectangle it fills: the column in top, the wanted
    // part in left.
    cell.top = BenchColumn::kProgress;
    cell.left = LVIR_BOUNDS;
    if (row >= rows.size() || !SendMessageW(Rows(), LVM_GETSUBITEMRECT, row, reinterpret_cast<LPARAM>(&cell)))
        return;
    const HDC dc = draw.nmcd.hdc;
    // The default drawing is skipped for this cell, so its background has to be painted here, even
    // for a row without a bar.
    FillRect(dc, &cell, GetSysColorBrush(COLOR_WINDOW));
    if (!Taken(rows[row]))
        return;
    RECT bar = cell;
    InflateRect(&bar, -3, -2);
    // A column dragged very narrow leaves no room inside the margins.
    if (bar.right <= bar.left || bar.bottom <= bar.top)
        return;
    FrameRect(dc, &bar, GetSysColorBrush(COLOR_BTNSHADOW));
    RECT done = bar;
    InflateRect(&done, -1, -1);
    // Multiplies before dividing, since progress / 100 alone would be 0 below 100. With 80 pixels
    // inside the frame, 25 percent fills 80 * 25 / 100 = 20.
    done.right = done.left + (done.right - done.left) * rows[row].progress / 100;
    FillRect(dc, &done, GetSysColorBrush(COLOR_HIGHLIGHT));
    std::wstring text = Wide(std::to_string(rows[row].progress) + "%");
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    // Centred on the whole bar rather than the filled part, so the figure stays in place as the
    // bar grows.
    DrawTextW(dc, text.data(), static_cast<int>(text.size()), &bar, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

void Win32BenchWindow::OnClose()
{
    // Close serves the window while the copies stop: a second close meanwhile
    // would ask again.
    if (m_closing || m_ended)
        return;
    m_closing = true;
    // A refusal leaves the window open and usable, and a later close asks again.
    const bool mayClose = m_session.Close();
    m_closing = false;
    if (!mayClose)
        return;
    // Ends RunWindowLoop at its next check. The window is merely hidden here; the destructor
    // releases it.
    m_ended = true;
    ShowWindow(Handle(), SW_HIDE);
}

int Win32BenchWindow::SelectedItem() const
{
    // Starting from -1 makes the search include item 0. The result is -1 when nothing is selected.
    return static_cast<int>(SendMessageW(Rows(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

// The row must exist in the session's table, in the list view and in m_itemPaths, as nothing is
// checked here. RowsChanged sizes the last two first, and RowChanged tests the index.
void Win32BenchWindow::ShowRow(std::size_t row)
{
    const BenchRow& r = m_session.Table().Rows()[row];
    for (int column = 0; column < BenchColumn::kCount; ++column) {
        std::wstring text = Wide(CellText(r, column));
        LVITEMW item{};
        item.iSubItem = column;
        item.pszText = text.data();
        SendMessageW(Rows(), LVM_SETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
    }
    LVITEMW state{};
    state.stateMask = LVIS_STATEIMAGEMASK;
    state.state = INDEXTOSTATEIMAGEMASK(r.checked ? 2 : 1);
    // Setting the state sends LVN_ITEMCHANGED before SendMessageW returns, so the flag need cover
    // no more than this call.
    m_settingItems = true;
    SendMessageW(Rows(), LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&state));
    m_settingItems = false;
    // Lets RowsChanged find the selected device again after rows have moved.
    m_itemPaths[row] = r.listed.device.path;
}

// Fits the number of items to the table, rewrites each row, then puts the selection back on the
// device that had it. The device is known by its path, as its row number may have changed.
void Win32BenchWindow::RowsChanged()
{
    const std::vector<BenchRow>& rows = m_session.Table().Rows();
    const int selected = SelectedItem();
    // Read before m_itemPaths is assigned anew below, while it still describes the items on
    // screen.
    const std::string selectedPath =
        selected >= 0 && static_cast<std::size_t>(selected) < m_itemPaths.size() ? m_itemPaths[selected] : "";
    // Items are changed in place rather than made anew, so that the list
    // keeps its scroll position and the keyboard its item.
    m_settingItems = true;
    auto count = static_cast<std::size_t>(SendMessageW(Rows(), LVM_GETITEMCOUNT, 0, 0));
    // Deletes from the end, so the remaining items keep their indexes.
    while (count > rows.size())
        SendMessageW(Rows(), LVM_DELETEITEM, --count, 0);
    for (; count < rows.size(); ++count) {
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = static_cast<int>(count);
        item.pszText = const_cast<wchar_t*>(L"");
        SendMessageW(Rows(), LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
    // Cleared before the rows are shown, as ShowRow sets and clears the flag itself.
    m_settingItems = false;
    m_itemPaths.assign(rows.size(), {});
    for (std::size_t row = 0; row < rows.size(); ++row)
        ShowRow(row);

    // The selection stays with its device, and goes with it: another
    // device's lines in its place would be taken for its own.
    const auto kept = std::find(m_itemPaths.begin(), m_itemPaths.end(), selectedPath);
    // If the device moved from row 2 to row 0, item 0 is selected, and the single-selection list
    // drops item 2. If the device is gone, item -1 addresses all items and clears their selection.
    // Nothing is sent when the device kept its row.
    if (!selectedPath.empty() && kept - m_itemPaths.begin() != selected) {
        LVITEMW state{};
        state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        state.state = kept != m_itemPaths.end() ? LVIS_SELECTED | LVIS_FOCUSED : 0;
        const auto item = kept != m_itemPaths.end() ? kept - m_itemPaths.begin() : -1;
        SendMessageW(Rows(), LVM_SETITEMSTATE, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&state));
    }
    // A count above any real one makes ShowLines empty the list and fill it again, even when the
    // row number is unchanged.
    m_linesShown = std::numeric_limits<std::size_t>::max(); // shown anew, whoever's they are now
    ShowLines();
}

void Win32BenchWindow::RowChanged(std::size_t row)
{
    // An index that the items or the table do not have yet means their numbers differ, which takes
    // the full update.
    if (row >= m_itemPaths.size() || row >= m_session.Table().Rows().size()) {
        RowsChanged();
        return;
    }
    ShowRow(row);
    // Lines of a row that is not on display are left until it is selected.
    if (m_linesRow == row)
        ShowLines();
}

// Shows the selected row's lines, or the bench's own when no row is selected. m_linesRow and
// m_linesShown record whose lines the list holds and how many of them.
void Win32BenchWindow::ShowLines()
{
    const HWND list = Item(ControlId::kBenchLines);
    const int selected = SelectedItem();
    const std::vector<BenchRow>& rows = m_session.Table().Rows();
    std::optional<std::size_t> row;
    if (selected >= 0 && static_cast<std::size_t>(selected) < rows.size())
        row = static_cast<std::size_t>(selected);
    const std::vector<std::string>& lines = row ? rows[*row].lines : m_session.Table().BenchLines();
    // A copy adds its lines one by one: only the new ones are added.
    if (row != m_linesRow || m_linesShown > lines.size()) {
        // Reached for another row, or when there are fewer lines than are shown, so that the old
        // ones cannot be a beginning of the new.
        SendMessageW(list, LB_RESETCONTENT, 0, 0);
        m_linesRow = row;
        m_linesShown = 0;
    }
    for (; m_linesShown < lines.size(); ++m_linesShown)
        AddLine(list, lines[m_linesShown]);
}

void Win32BenchWindow::BenchChanged()
{
    SetText(Item(ControlId::kBenchImage), m_session.Table().ImageText());
    // An empty m_linesRow means the list holds the bench's own lines, which may have grown.
    if (!m_linesRow)
        ShowLines();
    ShowSummary();
}

// The table's summary comes first, then the last announcement, then a standing hint.
void Win32BenchWindow::ShowSummary()
{
    const BenchTable& table = m_session.Table();
    // m_runShown holds what the previous call saw, so the old announcement is cleared once, as a
    // run starts, and those made during the run remain.
    if (table.Running() && !m_runShown)
        m_announcement.clear(); // a new run
    m_runShown = table.Running();
    std::string text = table.Summary();
    if (text.empty())
        text = m_announcement;
    if (text.empty())
        text = table.Running() ? "Upgrading the checked devices." : "Check the devices to upgrade, then Upgrade.";
    SetText(Item(ControlId::kBenchSummary), text);
}

// Enables before it disables: when the focus must leave a button, the one that replaces it is
// already able to take it. With Upgrade going grey and Stop coming on, Stop is a possible next
// stop.
void Win32BenchWindow::CommandsChanged()
{
    const std::array<std::pair<int, bool>, 3> commands{{
        {ControlId::kBenchChooseImage, m_session.CanChooseImage()},
        {ControlId::kBenchUpgrade, m_session.CanUpgrade()},
        {ControlId::kBenchStop, m_session.CanStop()},
    }};
    for (const auto& [id, enable] : commands)
        if (enable)
            EnableWindow(Item(id), TRUE);
    for (const auto& [id, enable] : commands) {
        if (enable)
            continue;
        // The keyboard's place moves on before its control goes grey, or
        // the window would take no key.
        if (GetFocus() == Item(id))
            SendMessageW(Handle(), WM_NEXTDLGCTL, 0, FALSE);
        EnableWindow(Item(id), FALSE);
    }
    // The summary's fallback text depends on whether a run is going on.
    ShowSummary();
}

void Win32BenchWindow::Announce(const std::string& text, bool asksToAct)
{
    // Kept, so that later calls of ShowSummary show it again while the table has no summary.
    m_announcement = text;
    // The label is updated before the events are raised, because a screen reader fetches its text
    // on hearing them.
    ShowSummary();
    const HWND label = Item(ControlId::kBenchSummary);
    NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, label, OBJID_CLIENT, CHILDID_SELF);
    if (asksToAct)
        NotifyWinEvent(EVENT_SYSTEM_ALERT, label, OBJID_CLIENT, CHILDID_SELF);
    // Carries the text itself, so it is spoken even when the label shows the table's summary
    // instead. Where the system lacks it, the events above still go out.
    RaiseUiaNotification(label, text, asksToAct);
}

void Win32BenchWindow::ServePending()
{
    ServeDialogPending(Handle());
}

void Win32BenchWindow::ServeUntil(const std::function<bool()>& done)
{
    ServeDialogUntil(Handle(), done);
}

void Win32BenchWindow::RunWindowLoop()
{
    // Returns once OnClose has set m_ended, or earlier on a WM_QUIT, which is put back for the
    // outer loop.
    RunDialogLoop(Handle(), [this] { return m_ended; });
}

// Blocks the caller until the call has run on the window's thread, so the function may refer to
// the caller's locals. From the window's own thread it runs at once, without a message loop.
void Win32BenchWindow::RunOnUiThread(const std::function<void()>& call)
{
    // Cannot deadlock: the UI thread serves sent messages in every wait, and the worker ends before the window.
    SendMessageW(Handle(), kRunCallMessage, 0, reinterpret_cast<LPARAM>(&call));
}
