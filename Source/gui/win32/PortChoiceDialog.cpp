/*
 * Lets the user pick a port name in a modal dialog. ChoosePortDialog keeps a PortChoice on its
 * stack and passes its address to the procedure; Fill and OnSelChange write the chosen index
 * there, and it is read back once the dialog has ended with OK.
 */
#include "gui/win32/PortChoiceDialog.h"

#include "gui/win32/AccessibleName.h"
#include "gui/win32/DialogFocus.h"
#include "gui/win32/ModalDialog.h"
#include "gui/win32/OwnerWindow.h"
#include "gui/win32/ProgramIcon.h"
#include "host/WideText.h"
#include "res/DialogTemplate.h"

namespace {

// Item data of the placeholder; it is no index into the names.
constexpr LPARAM kPlaceholderData = 0xFFFF;

// Holds the names by reference, so the caller's vector must outlive the dialog.
struct PortChoice {
    const std::vector<std::string>& names;
    std::optional<std::size_t> chosen;
};

// Adds the names that are not empty and selects each as it goes, which leaves the last one
// selected. For "COM3", "", "COM7" the items carry the data 0 and 2, and chosen ends as 2.
void Fill(HWND dialog, PortChoice& choice)
{
    HWND combo = ::GetDlgItem(dialog, ControlId::kPortCombo);
    for (std::size_t i = 0; i < choice.names.size(); ++i) {
        if (choice.names[i].empty())
            continue;
        const std::wstring name = Wide(choice.names[i]);
        const LRESULT item = ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
        if (item < 0)
            continue;
        // The entry's index travels with the item, so a skipped name never
        // shifts the choice onto its neighbour.
        ::SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(item), static_cast<LPARAM>(i));
        ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(item), 0);
        // CB_SETCURSEL sends no CBN_SELCHANGE, so the choice is recorded here rather than by
        // OnSelChange.
        choice.chosen = i;
    }
    if (choice.chosen) {
        ::EnableWindow(::GetDlgItem(dialog, ControlId::kOk), TRUE);
        return;
    }
    // Nothing could be added: chosen stays empty and OK is not enabled.
    const std::wstring placeholder = Wide(kNoPortsText);
    const LRESULT item = ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(placeholder.c_str()));
    ::SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(item), kPlaceholderData);
    ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(item), 0);
}

void OnSelChange(HWND dialog, PortChoice& choice)
{
    HWND combo = ::GetDlgItem(dialog, ControlId::kPortCombo);
    const LRESULT item = ::SendMessageW(combo, CB_GETCURSEL, 0, 0);
    if (item == CB_ERR)
        return;
    const LRESULT index = ::SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(item), 0);
    // CB_ERR is negative, and the placeholder's 65535 lies past the end of a list of ordinary
    // length; either leaves the earlier choice standing.
    if (index >= 0 && static_cast<std::size_t>(index) < choice.names.size())
        choice.chosen = static_cast<std::size_t>(index);
}

INT_PTR CALLBACK PortChoiceProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    PortChoice* choice = DialogState<PortChoice>(dialog, message, lParam);
    // Some messages, WM_SETFONT among them, come before WM_INITDIALOG has stored the pointer.
    if (!choice)
        return FALSE;
    switch (message) {
    case WM_INITDIALOG:
        SetProgramIcon(dialog);
        CentreOverOwner(dialog);
        // The list has no label; its own text would be the chosen port's.
        SetAccessibleName(::GetDlgItem(dialog, ControlId::kPortCombo), kPortListName);
        Fill(dialog, *choice);
        return FocusInitialControl(dialog, PortSelectTemplate());
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case ControlId::kPortCombo:
            if (HIWORD(wParam) == CBN_SELCHANGE)
                OnSelChange(dialog, *choice);
            return TRUE;
        case IDOK:
            // Enter reaches here even while OK is disabled on the placeholder.
            if (::IsWindowEnabled(::GetDlgItem(dialog, ControlId::kOk)))
                ::EndDialog(dialog, IDOK);
            return TRUE;
        case IDCANCEL:
            ::EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        break;
    }
    return FALSE;
}

} // namespace

std::optional<std::size_t> ChoosePortDialog(HWND owner, const std::vector<std::string>& names)
{
    // The dialog is modal, so this local outlives each use of its address.
    PortChoice choice{names, std::nullopt};
    if (RunModalDialog(PortSelectTemplate(), owner, PortChoiceProc, reinterpret_cast<LPARAM>(&choice)) != IDOK)
        return std::nullopt;
    return choice.chosen;
}
