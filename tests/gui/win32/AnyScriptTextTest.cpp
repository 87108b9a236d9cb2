// Text of any script through every control of the front-end: the log, the
// port choice, message boxes and the open dialog show the letters they were
// given and give back the same UTF-8. This program carries no manifest, so
// its code page is the system's ANSI one (1252 here): a narrow call anywhere
// on the way would lose the letters outside it.
// First: it keeps windows.h from renaming ModalUi::MessageBox.
#include "gui/win32/Win32ModalUi.h"

#include "DialogDriver.h"
#include "OwnerWindowFixture.h"

#include "gui/win32/Win32KelUpgraderDlg.h"
#include "host/WideText.h"
#include "res/DialogTemplate.h"
#include "support/FakeModalUi.h"
#include "support/IdleHost.h"
#include "support/ScriptNames.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(AnyScriptText, TheProgramRunsInAnAnsiCodePage)
{
    EXPECT_NE(GetACP(), static_cast<UINT>(CP_UTF8)) << "the tests below would not tell narrow calls from wide ones";
}

TEST(AnyScriptText, TheLogShowsALineAsGivenAndGivesItBack)
{
    IdleHost host;
    FakeModalUi fake;
    Win32KelUpgraderDlg dlg(host, fake);
    ASSERT_TRUE(dlg.Created());
    const std::string line = std::string("Upgrading with ") + kScriptFile + ".";
    dlg.AppendLog(line);

    const HWND log = GetDlgItem(dlg.Handle(), ControlId::kLog);
    std::wstring shown(static_cast<std::size_t>(SendMessageW(log, LB_GETTEXTLEN, 0, 0)) + 1, L'\0');
    shown.resize(static_cast<std::size_t>(SendMessageW(log, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(shown.data()))));
    EXPECT_EQ(shown, L"Upgrading with P\u0159ehled_\u65b0.BIN.");
    EXPECT_EQ(dlg.LogLines(), std::vector<std::string>{line});
}

TEST(AnyScriptText, APortChoiceOffersTheNamesAsGiven)
{
    const std::vector<std::string> names{"ZIR Virtual Port (COM4)", kScriptPortName};
    std::vector<std::string> items;
    DialogDriver driver({[&](HWND dialog) {
                             items = ComboItems(GetDlgItem(dialog, ControlId::kPortCombo));
                             SelectItem(dialog, ControlId::kPortCombo, 1);
                         },
                         [](HWND dialog) { Click(dialog, IDOK); }});
    Win32ModalUi ui;
    const std::optional<std::size_t> chosen = ui.ChoosePort(names);

    EXPECT_FALSE(driver.LeftOpen());
    EXPECT_EQ(items, names);
    EXPECT_EQ(chosen, 1u);
}

TEST(AnyScriptText, AMessageBoxShowsTextAndCaptionAsGiven)
{
    OwnerWindowFixture main("JtKzUpgrader");
    const std::string text = std::string("Cannot open ") + kScriptFolder + "\\" + kScriptFile + ".";
    std::string shownCaption;
    std::vector<std::string> shownTexts;
    DialogDriver driver({[&](HWND dialog) {
        shownCaption = TextOf(dialog);
        for (HWND child : Children(dialog))
            if (ClassOf(child) == "Static")
                shownTexts.push_back(TextOf(child));
        PressKey(dialog, VK_RETURN);
    }});
    Win32ModalUi ui;
    EXPECT_EQ(ui.MessageBox(text, std::string(kScriptPortName), Mb::kOk, &main), kIdOk);

    EXPECT_FALSE(driver.LeftOpen());
    EXPECT_EQ(shownCaption, kScriptPortName);
    EXPECT_NE(std::find(shownTexts.begin(), shownTexts.end(), text), shownTexts.end());
}

// The folder must exist for the dialog to take the name.
TEST(AnyScriptText, TheOpenDialogGivesAnImageInAFolderOfAnyScriptAsUtf8)
{
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp) + Wide(kScriptFolder);
    const std::wstring image = folder + L"\\" + Wide(kScriptFile);
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    HANDLE file = CreateFileW(image.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);

    DialogDriver driver({[&](HWND dialog) { EnterFileName(dialog, image); }});
    Win32ModalUi ui;
    const std::optional<std::string> chosen = ui.ChooseImageFile();
    DeleteFileW(image.c_str());
    RemoveDirectoryW(folder.c_str());

    EXPECT_FALSE(driver.LeftOpen());
    ASSERT_TRUE(chosen.has_value());
    const std::string tail = std::string(kScriptFolder) + "\\" + kScriptFile;
    ASSERT_GE(chosen->size(), tail.size());
    EXPECT_EQ(chosen->substr(chosen->size() - tail.size()), tail);
}

} // namespace
