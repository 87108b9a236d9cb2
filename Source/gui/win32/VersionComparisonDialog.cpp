/*
 * Shows two versions side by side in a modal dialog and turns the button pressed into kIdOk or
 * kIdCancel. CompareVersionsDialog lends the procedure a Comparison from its stack, which Fill
 * copies into the labels when the dialog opens.
 */
#include "gui/win32/VersionComparisonDialog.h"

#include "app/ModalUi.h"
#include "gui/win32/DialogFocus.h"
#include "gui/win32/ModalDialog.h"
#include "gui/win32/OwnerWindow.h"
#include "gui/win32/ProgramIcon.h"
#include "host/WideText.h"
#include "res/FileInfoTemplate.h"

namespace {

// References alone: both versions belong to the caller and must last until the dialog has ended.
struct Comparison {
    const VersionInfo& file;
    const VersionInfo& target;
};

void Fill(HWND dialog, const Comparison& c)
{
    using namespace FileInfoId;
    ::SetDlgItemTextW(dialog, kFileVersion, Wide(c.file.version).c_str());
    ::SetDlgItemTextW(dialog, kFileCrc, Wide(c.file.crc).c_str());
    ::SetDlgItemTextW(dialog, kFileTimestamp, Wide(c.file.timestamp).c_str());
    ::SetDlgItemTextW(dialog, kTargetVersion, Wide(c.target.version).c_str());
    ::SetDlgItemTextW(dialog, kTargetCrc, Wide(c.target.crc).c_str());
    ::SetDlgItemTextW(dialog, kTargetTimestamp, Wide(c.target.timestamp).c_str());
}

INT_PTR CALLBACK ComparisonProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    const Comparison* comparison = DialogState<const Comparison>(dialog, message, lParam);
    // Null until WM_INITDIALOG has stored the pointer; earlier messages get the default handling.
    if (!comparison)
        return FALSE;
    switch (message) {
    case WM_INITDIALOG:
        SetProgramIcon(dialog);
        CentreOverOwner(dialog);
        Fill(dialog, *comparison);
        return FocusInitialControl(dialog, FileInfoTemplate());
    case WM_COMMAND:
        // The close box and Escape arrive as IDCANCEL, as No does.
        switch (LOWORD(wParam)) {
        case IDOK:
            ::EndDialog(dialog, kIdOk);
            return TRUE;
        case IDCANCEL:
            ::EndDialog(dialog, kIdCancel);
            return TRUE;
        }
        break;
    }
    return FALSE;
}

} // namespace

int CompareVersionsDialog(HWND owner, const VersionInfo& file, const VersionInfo& target)
{
    const Comparison comparison{file, target};
    // The const_cast is there to fit LPARAM; the procedure takes the object back as const.
    const INT_PTR result = RunModalDialog(FileInfoTemplate(), owner, ComparisonProc,
                                          reinterpret_cast<LPARAM>(const_cast<Comparison*>(&comparison)));
    // Any other result, such as the -1 or 0 of a dialog that could not be shown, counts as No.
    return result == kIdOk ? kIdOk : kIdCancel;
}
