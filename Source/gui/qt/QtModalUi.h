#pragma once

#include "app/ModalUi.h"

#include <memory>

class QFileDialog;

// The program's real dialogs.
class QtModalUi final : public ModalUi {
public:
    std::optional<std::size_t> ChoosePort(const std::vector<std::string>& names) override;
    std::optional<std::string> ChooseImageFile() override;
    int CompareVersions(const VersionInfo& file, const VersionInfo& target) override;
    int MessageBox(const std::string& text, const std::optional<std::string>& caption, unsigned style,
                   const WindowPrimitives* owner) override;
};

// The open dialog for an image: "*.BIN" in any letter case first, then every
// file; a typed name need not exist.
std::unique_ptr<QFileDialog> MakeImageFileDialog();
