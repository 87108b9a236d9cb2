// First: it keeps windows.h from renaming ModalUi::MessageBox.
#include "gui/win32/Win32ModalUi.h"

#include "RealFileDialogUi.h"

#include <iostream>

std::optional<std::string> RealFileDialogUi::ChooseImageFile()
{
    std::cout << "[file-dialog] " << m_image << std::endl;
    Win32ModalUi dialogs;
    return dialogs.ChooseImageFile();
}
