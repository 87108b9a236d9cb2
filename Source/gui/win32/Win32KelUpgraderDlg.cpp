#include "gui/win32/Win32KelUpgraderDlg.h"

#include "gui/win32/AccessibleName.h"
#include "gui/win32/DialogFocus.h"
#include "gui/win32/DialogLoop.h"
#include "gui/win32/UiaNotification.h"

#include "gui/win32/DialogTemplateBytes.h"
#include "gui/win32/ProgramIcon.h"
#include "host/TextConversion.h"
#include "host/WideText.h"
#include "res/DialogTemplate.h"

#include <filesystem>
#include <optional>

namespace {

// A worker's call, handed over by SendMessage: lParam points to the call.
constexpr UINT kRunCallMessage = WM_APP + 1;

} // namespace

Win32KelUpgraderDlg::Win32KelUpgraderDlg(DeviceHost& host, ModalUi& ui)
    : KelUpgraderDlg(host, ui, static_cast<WindowPrimitives&>(*this))
{
    const std::vector<WORD> bytes = MakeDialogTemplate(MainWindowTemplate(), true);
    m_hwnd = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(bytes.data()),
                                        nullptr, DialogProc, reinterpret_cast<LPARAM>(this));
    if (!m_hwnd)
        return;
    SetProgramIcon(m_hwnd);
    // The log has no label on the window; a screen reader names it so.
    SetAccessibleName(Item(ControlId::kLog), kLogName);
    SendMessageW(m_hwnd, DM_SETDEFID, ControlId::kUpgrade, 0);
    FocusInitialControl(m_hwnd, MainWindowTemplate());
}

Win32KelUpgraderDlg::~Win32KelUpgraderDlg()
{
    Shutdown();
    if (m_hwnd) {
        SetWindowLongPtrW(m_hwnd, DWLP_USER, 0);
        DestroyWindow(m_hwnd);
    }
}

INT_PTR CALLBACK Win32KelUpgraderDlg::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
        return FALSE; // the constructor sets the focus
    }
    auto* self = reinterpret_cast<Win32KelUpgraderDlg*>(GetWindowLongPtrW(hwnd, DWLP_USER));
    if (!self)
        return FALSE;
    switch (message) {
    case WM_COMMAND:
        if (HIWORD(wParam) == BN_CLICKED)
            return self->OnCommand(LOWORD(wParam)) ? TRUE : FALSE;
        return FALSE;
    case WM_CLOSE:
        self->End();
        return TRUE;
    case kRunCallMessage:
        (*reinterpret_cast<const std::function<void()>*>(lParam))();
        return TRUE;
    default:
        return FALSE;
    }
}

bool Win32KelUpgraderDlg::OnCommand(int id)
{
    switch (id) {
    case ControlId::kUpgrade:
    case ControlId::kOpen:
    case ControlId::kHelp:
    case ControlId::kOk:
        // Enter reaches the default button's number even while the buttons
        // are disabled, which would end the window during an upgrade.
        if (!IsWindowEnabled(Item(id)))
            return true;
        break;
    case IDCANCEL: // Escape
        End();
        return true;
    default:
        return false;
    }
    if (id == ControlId::kUpgrade)
        OnUpgrade();
    else if (id == ControlId::kOpen)
        OnOpen();
    else if (id == ControlId::kHelp)
        OnHelp();
    else
        End();
    return true;
}

void Win32KelUpgraderDlg::End()
{
    if (EndWindow())
        ShowWindow(m_hwnd, SW_HIDE);
}

void Win32KelUpgraderDlg::ServePending()
{
    ServeDialogPending(m_hwnd);
}

void Win32KelUpgraderDlg::ServeUntil(const std::function<bool()>& done)
{
    ServeDialogUntil(m_hwnd, done);
}

void Win32KelUpgraderDlg::RunWindowLoop()
{
    if (!RunDialogLoop(m_hwnd, [this] { return HasEnded(); }))
        End();
}

void Win32KelUpgraderDlg::RunOnUiThread(const std::function<void()>& call)
{
    // Cannot deadlock: the UI thread serves sent messages in every wait
    // (ServeUntil, its loops, modal dialogs), and it destroys the window only
    // after the worker has ended; a call sent to a window that is gone
    // returns at once.
    SendMessageW(m_hwnd, kRunCallMessage, 0, reinterpret_cast<LPARAM>(&call));
}

std::string Win32KelUpgraderDlg::ProgramName() const
{
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return Utf8FromPath(std::filesystem::path(std::wstring(path, length)).stem());
}

void Win32KelUpgraderDlg::PaintNow()
{
    RedrawWindow(m_hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

void Win32KelUpgraderDlg::SetCommandsEnabled(bool enable)
{
    for (int id : {ControlId::kOpen, ControlId::kUpgrade, ControlId::kHelp, ControlId::kOk}) {
        // The log is where a keyboard user follows the run meanwhile.
        if (!enable)
            MoveFocusOff(m_hwnd, Item(id), Item(ControlId::kLog));
        EnableWindow(Item(id), enable ? TRUE : FALSE);
    }
}

void Win32KelUpgraderDlg::AddLogLine(const std::string& text)
{
    const HWND log = Item(ControlId::kLog);
    const std::wstring line = Wide(text);
    const LRESULT index = SendMessageW(log, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
    if (index >= 0)
        SendMessageW(log, LB_SETCURSEL, static_cast<WPARAM>(index), 0); // also scrolls it into view
    // A user who cannot see the log hears its line at once: a notification
    // waits behind the one being read, so no burst is gathered here.
    m_announcer.LineAdded(text, LogAnnouncer::Clock::now());
    if (const std::optional<Announcement> said = m_announcer.Take())
        RaiseUiaNotification(log, said->text, said->urgent);
    if (onLogLineAdded)
        onLogLineAdded(text);
}

void Win32KelUpgraderDlg::RemoveLogLine()
{
    const HWND log = Item(ControlId::kLog);
    const LRESULT count = SendMessageW(log, LB_GETCOUNT, 0, 0);
    if (count <= 0)
        return;
    const auto last = static_cast<WPARAM>(count - 1);
    // The list would otherwise select no line or the one above; the log's
    // selection only ever follows a new line.
    if (SendMessageW(log, LB_GETCURSEL, 0, 0) == static_cast<LRESULT>(last))
        SendMessageW(log, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    SendMessageW(log, LB_DELETESTRING, last, 0);
    m_announcer.LineRemoved();
    if (onLogLineRemoved)
        onLogLineRemoved();
}

std::vector<std::string> Win32KelUpgraderDlg::LogLines() const
{
    const HWND log = Item(ControlId::kLog);
    const LRESULT count = SendMessageW(log, LB_GETCOUNT, 0, 0);
    std::vector<std::string> lines;
    for (LRESULT i = 0; i < count; ++i) {
        const LRESULT length = SendMessageW(log, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
        std::wstring line(static_cast<std::size_t>(length > 0 ? length : 0) + 1, L'\0');
        const LRESULT got =
            SendMessageW(log, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(line.data()));
        line.resize(static_cast<std::size_t>(got > 0 ? got : 0));
        lines.push_back(Utf8(line));
    }
    return lines;
}
