// The version comparison: both versions in their labels, and Yes as the only
// way to proceed.
// First: it keeps windows.h from renaming ModalUi::MessageBox.
#include "gui/win32/Win32ModalUi.h"

#include "DialogDriver.h"
#include "OwnerWindowFixture.h"

#include "app/ModalUi.h"
#include "res/FileInfoTemplate.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// All six values in the two versions differ, so a swapped or repeated label cannot pass. The
// ampersand, which labels can treat as a shortcut mark, has to come back as given.
const VersionInfo kFile{"2.1.0 & more", "0x1A2B3C4D", "2024-03-01 12:00"};
const VersionInfo kTarget{"1.9.7", "0xDEADBEEF", "2023-11-30 08:15"};

TEST(VersionComparison, ShowsTheFileBesideTheTargetAndYesProceeds)
{
    std::map<int, std::string> labels;
    std::string caption;
    HWND owner = nullptr;
    // The step copies out everything it needs before pressing Enter, because CompareVersions
    // returns only after the dialog has ended.
    DialogDriver driver({[&](HWND dialog) {
        caption = TextOf(dialog);
        owner = GetWindow(dialog, GW_OWNER);
        for (int id : {FileInfoId::kFileVersion, FileInfoId::kFileCrc, FileInfoId::kFileTimestamp,
                       FileInfoId::kTargetVersion, FileInfoId::kTargetCrc, FileInfoId::kTargetTimestamp})
            labels[id] = TextOf(GetDlgItem(dialog, id));
        PressKey(dialog, VK_RETURN);
    }});

    OwnerWindowFixture main("Main");
    Win32ModalUi ui;
    EXPECT_EQ(ui.CompareVersions(kFile, kTarget), kIdOk);

    EXPECT_FALSE(driver.LeftOpen());
    EXPECT_EQ(caption, "File Info");
    // No owner is passed to CompareVersions; the fixture made its window the active one, and that
    // is the owner expected here.
    EXPECT_EQ(owner, main.Handle());
    // Keyed by control id, so one comparison checks that each value stands in its own label.
    const std::map<int, std::string> expected{
        {FileInfoId::kFileVersion, kFile.version},     {FileInfoId::kFileCrc, kFile.crc},
        {FileInfoId::kFileTimestamp, kFile.timestamp}, {FileInfoId::kTargetVersion, kTarget.version},
        {FileInfoId::kTargetCrc, kTarget.crc},         {FileInfoId::kTargetTimestamp, kTarget.timestamp},
    };
    EXPECT_EQ(labels, expected);
}

// One way to end the dialog: the steps are run in order, and answer is what CompareVersions must
// then return. The name becomes part of the test's name.
struct Ending {
    const char* name;
    std::vector<DialogDriver::Step> steps;
    int answer;
};

void Press(HWND dialog, WORD key)
{
    PressKey(dialog, key);
}

// The first two endings proceed and the other four cancel.
const Ending kEndings[] = {
    {"Yes", {[](HWND dialog) { Click(dialog, IDOK); }}, kIdOk},
    {"Enter", {[](HWND dialog) { Press(dialog, VK_RETURN); }}, kIdOk},
    {"No", {[](HWND dialog) { Click(dialog, IDCANCEL); }}, kIdCancel},
    {"Escape", {[](HWND dialog) { Press(dialog, VK_ESCAPE); }}, kIdCancel},
    {"CloseBox", {[](HWND dialog) { PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0); }}, kIdCancel},
    // Tab takes the focus from Yes to No, and Enter then presses No.
    {"TabThenEnter",
     {[](HWND dialog) { Press(dialog, VK_TAB); }, [](HWND dialog) { Press(dialog, VK_RETURN); }},
     kIdCancel},
};

class VersionComparisonEnding : public ::testing::TestWithParam<Ending> {};

TEST_P(VersionComparisonEnding, OnlyYesProceeds)
{
    DialogDriver driver(GetParam().steps);
    Win32ModalUi ui;
    EXPECT_EQ(ui.CompareVersions(kFile, kTarget), GetParam().answer);
    EXPECT_FALSE(driver.LeftOpen());
    // Matters for TabThenEnter: a count of 2 shows that Tab alone did not end the dialog and that
    // Enter was still delivered.
    EXPECT_EQ(driver.StepsRun(), GetParam().steps.size());
}

INSTANTIATE_TEST_SUITE_P(Endings, VersionComparisonEnding, ::testing::ValuesIn(kEndings),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
