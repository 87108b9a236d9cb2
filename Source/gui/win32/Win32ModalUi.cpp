#include "gui/win32/Win32ModalUi.h"

#include "app/WindowPrimitives.h"
#include "gui/win32/ImageFileDialog.h"
#include "gui/win32/OwnerWindow.h"
#include "gui/win32/PortChoiceDialog.h"
#include "gui/win32/ProgramResourceIds.h"
#include "gui/win32/VersionComparisonDialog.h"
#include "gui/win32/Win32Error.h"
#include "host/WideText.h"

#include <windows.h>

namespace {

std::string WindowTitle(HWND window)
{
    // The extra element holds the terminating null, which GetWindowTextW counts in the buffer size
    // but not in its result. A three-letter title gets a buffer of 4 and is cut back to 3; a
    // result of 0 leaves an empty string.
    std::wstring title(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
    title.resize(static_cast<std::size_t>(::GetWindowTextW(window, title.data(), static_cast<int>(title.size()))));
    return Utf8(title);
}

std::string DefaultCaption(HWND owner, const WindowPrimitives* primitives)
{
    if (owner)
        return WindowTitle(owner);
    return primitives ? primitives->ProgramName() : kProgramName;
}

} // namespace

std::optional<std::size_t> Win32ModalUi::ChoosePort(const std::vector<std::string>& names)
{
    return ChoosePortDialog(ActiveOwner(), names);
}

std::optional<std::string> Win32ModalUi::ChooseImageFile()
{
    ImageFileDialog dialog(ActiveOwner());
    return dialog.Run();
}

int Win32ModalUi::CompareVersions(const VersionInfo& file, const VersionInfo& target)
{
    return CompareVersionsDialog(ActiveOwner(), file, target);
}

int Win32ModalUi::MessageBox(const std::string& text, const std::optional<std::string>& caption, unsigned style,
                             const WindowPrimitives* owner)
{
    HWND window = OwnerOf(owner);
    const std::wstring title = Wide(caption ? *caption : DefaultCaption(window, owner));
    const std::wstring body = Wide(text);

    MSGBOXPARAMSW params{};
    params.cbSize = sizeof params;
    params.hwndOwner = window;
    params.hInstance = ::GetModuleHandleW(nullptr);
    params.lpszText = body.c_str();
    params.lpszCaption = title.c_str();
    params.dwStyle = (style & Mb::kYesNo) ? MB_YESNO : MB_OK;
    if (style & Mb::kDefButton2)
        params.dwStyle |= MB_DEFBUTTON2;
    if (style & Mb::kUserIcon) {
        params.dwStyle |= MB_USERICON;
        params.lpszIcon = MAKEINTRESOURCEW(JTKZ_PROGRAM_ICON);
    } else if (style & Mb::kIconError) {
        params.dwStyle |= MB_ICONERROR;
    } else if (style & Mb::kIconQuestion) {
        params.dwStyle |= MB_ICONQUESTION;
    }
    // Without a window to own it the box still stops this thread's windows,
    // as a box owned by the main window would.
    if (!window)
        params.dwStyle |= MB_TASKMODAL;
    const int answer = ::MessageBoxIndirectW(&params);
    if (answer == 0)
        ThrowLastError("MessageBoxIndirectW");
    if (style & Mb::kYesNo)
        return answer == IDYES ? kIdYes : kIdNo;
    return kIdOk;
}
