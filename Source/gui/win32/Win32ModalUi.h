#pragma once

#include <windows.h>

// windows.h names MessageBoxA "MessageBox", which would rename ModalUi's
// member in every file that sees both; the Win32 call is always spelled with
// its A here. Include this header before app/ModalUi.h.
#undef MessageBox

#include "app/ModalUi.h"

// The program's real dialogs on the Win32 API. The port choice, the file
// choice and the version comparison are owned by the active window; a
// message box by the window handed in, when it is a Win32Window.
class Win32ModalUi final : public ModalUi {
public:
    std::optional<std::size_t> ChoosePort(const std::vector<std::string>& names) override;
    std::optional<std::string> ChooseImageFile() override;
    int CompareVersions(const VersionInfo& file, const VersionInfo& target) override;
    int MessageBox(const std::string& text, const std::optional<std::string>& caption, unsigned style,
                   const WindowPrimitives* owner) override;
};

// The caption of a box without one and without an owning window.
inline constexpr char kProgramName[] = "JtKzUpgrader";
