// First: it keeps windows.h from renaming ModalUi::MessageBox.
#include "gui/win32/Win32ModalUi.h"

#include "RealFileDialogUi.h"

#include <iostream>

std::optional<std::size_t> RealFileDialogUi::ChoosePort(const std::vector<std::string>& names)
{
    return m_inner.ChoosePort(names);
}

std::optional<std::string> RealFileDialogUi::ChooseImageFile()
{
    std::cout << "[file-dialog] " << m_image << std::endl;
    Win32ModalUi dialogs;
    return dialogs.ChooseImageFile();
}

int RealFileDialogUi::CompareVersions(const VersionInfo& file, const VersionInfo& target)
{
    return m_inner.CompareVersions(file, target);
}

int RealFileDialogUi::MessageBox(const std::string& text, const std::optional<std::string>& caption, unsigned style,
                                 const WindowPrimitives* owner)
{
    return m_inner.MessageBox(text, caption, style, owner);
}
