#pragma once

#include "app/ModalUi.h"

#include <string>

// The user's answers from `inner`, except the image, which is chosen in the
// program's real open dialog by whoever plays the user outside (the runner
// pastes the path into it). Prints "[file-dialog] PATH" as the dialog opens,
// PATH being the image to choose.
class RealFileDialogUi final : public ModalUi {
public:
    RealFileDialogUi(ModalUi& inner, std::string image) : m_inner(inner), m_image(std::move(image)) {}

    std::optional<std::size_t> ChoosePort(const std::vector<std::string>& names) override;
    std::optional<std::string> ChooseImageFile() override;
    int CompareVersions(const VersionInfo& file, const VersionInfo& target) override;
    int MessageBox(const std::string& text, const std::optional<std::string>& caption, unsigned style,
                   const WindowPrimitives* owner) override;

private:
    ModalUi& m_inner;
    std::string m_image;
};
