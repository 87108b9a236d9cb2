#include "gui/win32/ImageFileDialog.h"

#include "gui/win32/Win32Error.h"
#include "host/WideText.h"

namespace {

// Room for the longest path the system accepts.
constexpr DWORD kPathRoom = 32768;

} // namespace

ImageFileDialog::ImageFileDialog(HWND owner) : path(kPathRoom, L'\0')
{
    settings.lStructSize = sizeof settings;
    settings.hwndOwner = owner;
    settings.lpstrFilter = kFilter;
    settings.nFilterIndex = 1;
    settings.lpstrFile = path.data();
    settings.nMaxFile = kPathRoom;
    settings.lpstrDefExt = kDefaultExtension;
    // The folder must exist, the file need not; the process keeps its
    // working folder.
    settings.Flags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_ENABLESIZING;
}

std::optional<std::string> ImageFileDialog::Run()
{
    if (::GetOpenFileNameW(&settings))
        return Utf8(path.data());
    if (const DWORD error = ::CommDlgExtendedError())
        ThrowCommonDialogError("GetOpenFileNameW", error);
    return std::nullopt;
}
