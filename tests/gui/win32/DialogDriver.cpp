/*
 * Plays a user's part in a modal dialog from a timer of the same thread, and gives the steps their
 * tools to post input and read controls. The timer belongs to no window, so the dialog's own
 * message loop dispatches it while the test waits in the modal call; the callback reaches the
 * driver through a thread-local pointer. Each tick looks the dialog up afresh, then runs one step
 * or counts towards giving up. Input that may close the dialog is posted, not sent, so a step
 * returns before the dialog acts on it.
 */
#include "DialogDriver.h"

#include "host/WideText.h"

#include <gtest/gtest.h>

namespace {

// Timer callbacks carry no context; one driver runs at a time per thread.
thread_local DialogDriver* t_driver = nullptr;

constexpr UINT kTickMs = 5;
// About two seconds of ticks after the last step before the dialog is closed.
constexpr int kMaxIdleTicks = 400;

// A dialog of this thread that takes input: the modal one, not its owner.
HWND OpenDialog()
{
    struct Search {
        HWND found = nullptr;
    } search;
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND window, LPARAM param) -> BOOL {
            // Only a lambda without captures converts to the callback's plain function pointer, so
            // the result travels through the LPARAM.
            auto* s = reinterpret_cast<Search*>(param);
            if (ClassOf(window) == "#32770" && ::IsWindowVisible(window) && ::IsWindowEnabled(window) &&
                ::GetWindow(window, GW_ENABLEDPOPUP) == nullptr) {
                s->found = window;
                // FALSE ends the enumeration at the first match.
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

} // namespace

DialogDriver::DialogDriver(std::vector<Step> steps) : m_steps(std::move(steps))
{
    t_driver = this;
    // Without a window the id passed in is ignored; the returned one is what KillTimer needs.
    m_timer = ::SetTimer(nullptr, 0, kTickMs, &DialogDriver::OnTimer);
}

DialogDriver::~DialogDriver()
{
    ::KillTimer(nullptr, m_timer);
    t_driver = nullptr;
}

void CALLBACK DialogDriver::OnTimer(HWND, UINT, UINT_PTR, DWORD)
{
    // KillTimer leaves a WM_TIMER already queued, so a late tick may find no driver.
    if (t_driver)
        t_driver->Tick();
}

void DialogDriver::Tick()
{
    // Ticks without a dialog use up no step and do not count as idle.
    HWND dialog = OpenDialog();
    if (!dialog)
        return;
    if (m_next < m_steps.size()) {
        if (m_next == 0)
            m_dialog = dialog;
        // The index moves on before the step runs, so a tick nested inside a step cannot repeat
        // it.
        m_steps[m_next++](dialog);
        return;
    }
    if (++m_idleTicks < kMaxIdleTicks)
        return;
    m_leftOpen = true;
    ADD_FAILURE() << "the dialog \"" << TextOf(dialog) << "\" stayed open after the last step";
    ::PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    ::PostMessageA(dialog, WM_CLOSE, 0, 0);
    // Starting over gives the dialog another 400 ticks to close before it is reported again.
    m_idleTicks = 0;
}

void Click(HWND dialog, int id)
{
    ::PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(dialog, id)));
}

void PressKey(HWND dialog, WORD key)
{
    // GetFocus sees only the calling thread's focus, which serves here because steps run on the
    // dialog's thread.
    HWND target = ::GetFocus();
    if (!target)
        target = dialog;
    ::PostMessageA(target, WM_KEYDOWN, key, 1);
    ::PostMessageA(target, WM_KEYUP, key, 0xC0000001);
}

void SelectItem(HWND dialog, int comboId, int item)
{
    HWND combo = ::GetDlgItem(dialog, comboId);
    // CB_SETCURSEL notifies nobody; the user's choice comes with CBN_SELCHANGE.
    ::SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(item), 0);
    ::PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(comboId, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
}

std::string TextOf(HWND window)
{
    // What the window shows, as UTF-8, whatever its letters.
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
    // The buffer has room for the terminator, which the returned count leaves out: "Done" takes 5
    // and is cut to 4.
    text.resize(static_cast<std::size_t>(::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return Utf8(text);
}

std::string ClassOf(HWND window)
{
    char name[256] = {};
    ::GetClassNameA(window, name, sizeof name);
    return name;
}

std::vector<HWND> Children(HWND dialog)
{
    std::vector<HWND> children;
    for (HWND child = ::GetWindow(dialog, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT))
        children.push_back(child);
    return children;
}

std::vector<std::string> ComboItems(HWND combo)
{
    std::vector<std::string> items;
    const LRESULT count = ::SendMessageW(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        std::wstring text(static_cast<std::size_t>(::SendMessageW(combo, CB_GETLBTEXTLEN, i, 0)) + 1, L'\0');
        text.resize(static_cast<std::size_t>(
            ::SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()))));
        items.push_back(Utf8(text));
    }
    return items;
}

HWND FileNameField(HWND dialog)
{
    for (int id : {0x047C /* cmb13 */, 0x0480 /* edt1 */}) {
        HWND field = ::GetDlgItem(dialog, id);
        if (field && ::IsWindowVisible(field))
            return field;
    }
    return nullptr;
}

void EnterFileName(HWND dialog, const std::wstring& name)
{
    HWND field = FileNameField(dialog);
    if (!field) {
        ADD_FAILURE() << "no file name field";
        // Cancelling lets the modal call return, so the test can go on to its checks.
        Click(dialog, IDCANCEL);
        return;
    }
    ::SetWindowTextW(field, name.c_str());
    Click(dialog, IDOK);
}
