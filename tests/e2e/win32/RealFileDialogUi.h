#pragma once

#include "app/ForwardingModalUi.h"

#include <string>

// The user's answers from `inner`, except the image, which is chosen in the
// program's real open dialog by whoever plays the user outside (the runner
// pastes the path into it). Prints "[file-dialog] PATH" as the dialog opens,
// PATH being the image to choose.
class RealFileDialogUi final : public ForwardingModalUi {
public:
    RealFileDialogUi(ModalUi& inner, std::string image) : ForwardingModalUi(inner), m_image(std::move(image)) {}

    std::optional<std::string> ChooseImageFile() override;

private:
    std::string m_image;
};
