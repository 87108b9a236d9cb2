#pragma once

#include "res/DialogTemplate.h"

#include <windows.h>

#include <vector>

// An extended dialog template (DLGTEMPLATEEX) in memory, built from the data:
// the data's font (DS_SETFONT | DS_FIXEDSYS, "MS Shell Dlg" 8), the control
// numbers, classes and styles of the data, the controls written in their
// reading order (res/ReadingOrder.h), which is the order Tab takes. Every dialog is a
// WS_POPUP | WS_CAPTION | WS_SYSMENU window with DS_CENTER, so that one without
// an owner opens in the middle of the screen. `modeless`: no DS_MODALFRAME,
// WS_MINIMIZEBOX when the data asks for it, and no WS_VISIBLE (the caller
// shows it); otherwise a modal frame.
//
// The words are the template; pass them as
// `reinterpret_cast<LPCDLGTEMPLATEW>(bytes.data())` to
// CreateDialogIndirectParamW or DialogBoxIndirectParamW.
std::vector<WORD> MakeDialogTemplate(const DialogTemplate& data, bool modeless);

// The window styles the template gives a control of the data.
DWORD ControlStyle(const ControlTemplate& control);

// The window style the template gives the dialog.
DWORD DialogStyle(const DialogTemplate& data, bool modeless);
