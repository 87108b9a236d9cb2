// The open dialog for an image: its filters, and a typed name that need not
// exist coming back with the default extension.
// First: it keeps windows.h from renaming ModalUi::MessageBox.
#include "gui/win32/Win32ModalUi.h"

#include "DialogDriver.h"

#include "gui/win32/ImageFileDialog.h"
#include "host/WideText.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

// The filter as the pairs of text and pattern it holds.
std::vector<std::wstring> FilterParts(const wchar_t* filter)
{
    std::vector<std::wstring> parts;
    // The strings lie end to end, each with its terminator, and an empty one closes the list.
    // After "*.BIN" the pointer moves on by 5 + 1.
    for (const wchar_t* p = filter; *p; p += parts.back().size() + 1)
        parts.emplace_back(p);
    return parts;
}

TEST(ImageFileDialog, OffersUpgradeFilesFirstThenEveryFileAndLetsANewNameThrough)
{
    // Only the prepared settings are read here; no dialog opens, so no driver is needed.
    ImageFileDialog dialog(nullptr);
    EXPECT_EQ(FilterParts(dialog.settings.lpstrFilter),
              (std::vector<std::wstring>{L"Upgrade files (*.BIN)", L"*.BIN", L"All Files (*.*)", L"*.*"}));
    // The index counts from 1, so this is the *.BIN pair.
    EXPECT_EQ(dialog.settings.nFilterIndex, 1u);
    EXPECT_STREQ(dialog.settings.lpstrDefExt, L"BIN");
    EXPECT_NE(dialog.settings.Flags & OFN_PATHMUSTEXIST, 0u);
    EXPECT_EQ(dialog.settings.Flags & (OFN_FILEMUSTEXIST | OFN_ALLOWMULTISELECT), 0u);
}

std::string TempFolder()
{
    char path[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, path);
    // GetTempPath ends the path with a backslash, so callers append a file name directly.
    return path;
}

struct TypedName {
    const char* name;
    const char* typed;
    const char* answer;
};

// "present.BIN" exists in the folder; nothing else does.
const TypedName kTypedNames[] = {
    {"ANewNameNeedNotExist", "typed.BIN", "typed.BIN"},
    {"AnExistingImageIsFoundWithoutItsExtension", "present", "present.BIN"},
    {"AnExistingImageIsTakenAsTyped", "present.BIN", "present.BIN"},
};

class ImageFileTyped : public ::testing::TestWithParam<TypedName> {};

TEST_P(ImageFileTyped, ComesBackAsAFullPath)
{
    const std::string folder = TempFolder();
    const std::string present = folder + "present.BIN";
    HANDLE file = CreateFileA(present.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // The handle was opened without sharing, so it must be closed before the dialog looks at the
    // file.
    CloseHandle(file);

    const std::string typed = folder + GetParam().typed;
    // The driver has to exist before ChooseImageFile, which returns only once the dialog is
    // closed.
    DialogDriver driver({[&](HWND dialog) { EnterFileName(dialog, Wide(typed)); }});
    Win32ModalUi ui;
    const std::optional<std::string> chosen = ui.ChooseImageFile();
    // Removed before the checks, so a fatal one leaves no file behind for the next case.
    DeleteFileA(present.c_str());

    EXPECT_FALSE(driver.LeftOpen());
    ASSERT_TRUE(chosen.has_value());
    // File names ignore case on Windows, so a difference in case is no failure.
    EXPECT_STRCASEEQ(chosen->c_str(), (folder + GetParam().answer).c_str());
}

INSTANTIATE_TEST_SUITE_P(Names, ImageFileTyped, ::testing::ValuesIn(kTypedNames),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ImageFileDialog, CancelChoosesNothing)
{
    DialogDriver driver({[](HWND dialog) { Click(dialog, IDCANCEL); }});
    Win32ModalUi ui;
    EXPECT_EQ(ui.ChooseImageFile(), std::nullopt);
    // The driver's own cancel would also give nullopt; this shows that the step closed the dialog.
    EXPECT_FALSE(driver.LeftOpen());
}

} // namespace
