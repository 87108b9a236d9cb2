#pragma once

#include "firmware/VersionInfo.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

class WindowPrimitives;

// Message box types and results, with the platform's values.
namespace Mb {
inline constexpr unsigned kOk = 0x00;
inline constexpr unsigned kYesNo = 0x04;
inline constexpr unsigned kIconError = 0x10;
inline constexpr unsigned kIconQuestion = 0x20;
inline constexpr unsigned kUserIcon = 0x80;    // the program's icon
inline constexpr unsigned kDefButton2 = 0x100; // No is the default of a Yes/No box
} // namespace Mb

inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

// Every modal interaction of the program goes through here: real dialogs in
// the program, a scripted fake in logic tests.
class ModalUi {
public:
    virtual ~ModalUi() = default;

    // Offers the port names (the last one preselected); the index of the
    // chosen entry, or none when the user cancelled.
    virtual std::optional<std::size_t> ChoosePort(const std::vector<std::string>& names) = 0;

    // The open dialog for an image; the chosen path, or none when cancelled.
    virtual std::optional<std::string> ChooseImageFile() = 0;

    // The version comparison; kIdOk for Yes, kIdCancel otherwise.
    virtual int CompareVersions(const VersionInfo& file, const VersionInfo& target) = 0;

    // A modal box with one OK button, or Yes and No with Mb::kYesNo, owned
    // by the window `owner` or, when that is null, by the active window; no
    // caption means the owner's title. Returns the id of the button that
    // closed it; a Yes/No box closed otherwise answers kIdNo.
    virtual int MessageBox(const std::string& text, const std::optional<std::string>& caption, unsigned style,
                           const WindowPrimitives* owner) = 0;
};

// A box with the program's icon, as every message of the program is shown.
int ShowMessage(ModalUi& ui, const std::string& text, const std::optional<std::string>& caption, unsigned type);
