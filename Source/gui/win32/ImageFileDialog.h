#pragma once

#include <windows.h>

#include <commdlg.h>

#include <optional>
#include <string>
#include <vector>

// The open dialog for an image: "*.BIN" first (Windows matches any letter
// case), then every file; a typed name need not exist, and one typed without
// an extension gets ".BIN".
struct ImageFileDialog {
    static constexpr wchar_t kFilter[] = L"Upgrade files (*.BIN)\0*.BIN\0All Files (*.*)\0*.*\0";
    static constexpr wchar_t kDefaultExtension[] = L"BIN";

    explicit ImageFileDialog(HWND owner);

    // The chosen path as UTF-8, whatever its letters, or none when the user
    // cancelled.
    std::optional<std::string> Run();

    std::vector<wchar_t> path;
    OPENFILENAMEW settings{};
};
