/*
 * Adds the icon bit to the given type, so Mb::kIconError (0x10) is passed on as 0x90.
 */
#include "app/ModalUi.h"

int ShowMessage(ModalUi& ui, const std::string& text, const std::optional<std::string>& caption, unsigned type)
{
    return ui.MessageBox(text, caption, type | Mb::kUserIcon, nullptr);
}
