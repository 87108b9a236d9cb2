/*
 * Builds a dialog's template in memory and runs it modally, blocking until it ends.
 */
#include "gui/win32/ModalDialog.h"

#include "gui/win32/DialogTemplateBytes.h"
#include "gui/win32/Win32Error.h"

INT_PTR RunModalDialog(const DialogTemplate& data, HWND owner, DLGPROC procedure, LPARAM param)
{
    const std::vector<WORD> bytes = MakeDialogTemplate(data, false);
    const INT_PTR result = ::DialogBoxIndirectParamW(
        ::GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(bytes.data()), owner, procedure, param);
    // Reserved for failure, so no procedure may end its dialog with -1.
    if (result == -1)
        ThrowLastError("DialogBoxIndirectParamW");
    return result;
}
