#include "gui/qt/FileInfoDlg.h"
#include "app/ModalUi.h"
#include "gui/qt/DialogBuilder.h"
#include "res/FileInfoTemplate.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

#include <gtest/gtest.h>

namespace {

const VersionInfo kFile{"1.0.5.2", "0x1A2B", "Jan 15 2024 10:20:30"};
const VersionInfo kTarget{"0.0.1.0.4.9", "0x0F0F", "Unknown"};

// Runs `act` on the dialog once its modal loop runs, and returns DoModal's answer.
int RunModal(FileInfoDlg& dlg, const std::function<void(FileInfoDlg&)>& act)
{
    QTimer::singleShot(0, &dlg, [&dlg, act] { act(dlg); });
    return dlg.DoModal();
}

QString Label(const FileInfoDlg& dlg, int id)
{
    return FindControlAs<QLabel>(dlg, id)->text();
}

TEST(FileInfoDlg, ControlsSitWhereTheTemplateSaysAndStayVisible)
{
    FileInfoDlg dlg;
    const DialogTemplate& t = FileInfoTemplate();
    EXPECT_EQ(t.id, 136);
    EXPECT_STREQ(dlg.metaObject()->className(), "FileInfoDlg");
    EXPECT_EQ(dlg.windowTitle(), "File Info");
    const DialogBaseUnits units = BaseUnitsOf(dlg.font());
    EXPECT_EQ(dlg.size(), ToPixels({0, 0, 161, 174}, units).size());
    ASSERT_EQ(t.controls.size(), 17u);
    EXPECT_EQ(dlg.findChildren<QGroupBox*>(Qt::FindDirectChildrenOnly).size(), 2);

    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    // Every text, including those the template lists before their group box,
    // is the topmost widget at its own place.
    for (QLabel* label : dlg.findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        EXPECT_TRUE(label->isVisible());
        EXPECT_EQ(dlg.childAt(label->geometry().center()), label) << label->text().toStdString();
    }
    for (const int id : {ControlId::kOk, ControlId::kCancel})
        EXPECT_EQ(FindControl(dlg, id)->geometry(), ToPixels(t.controls[static_cast<std::size_t>(id - 1)].rect, units));
    auto* yes = FindControlAs<QPushButton>(dlg, ControlId::kOk);
    auto* no = FindControlAs<QPushButton>(dlg, ControlId::kCancel);
    EXPECT_EQ(yes->text(), "&Yes");
    EXPECT_EQ(no->text(), "&No");
    EXPECT_TRUE(yes->isDefault());
    EXPECT_LT(no->geometry().x(), yes->geometry().x());
    // Reading order: No, on the left, then Yes, which has the focus.
    QWidget* afterNo = no->nextInFocusChain();
    while (!(afterNo->focusPolicy() & Qt::TabFocus))
        afterNo = afterNo->nextInFocusChain();
    EXPECT_EQ(afterNo, yes);
    EXPECT_EQ(dlg.focusWidget(), yes);
}

TEST(FileInfoDlg, ShowsTheSixStringsInTheirLabels)
{
    FileInfoDlg dlg;
    dlg.SetVersionInfo(kFile, kTarget);
    std::vector<QString> shown;
    RunModal(dlg, [&shown](FileInfoDlg& d) {
        using namespace FileInfoId;
        for (const int id : {kFileVersion, kFileCrc, kFileTimestamp, kTargetVersion, kTargetCrc, kTargetTimestamp})
            shown.push_back(Label(d, id));
        EXPECT_FALSE(d.windowIcon().isNull());
        d.reject();
    });
    EXPECT_EQ(shown,
              (std::vector<QString>{"1.0.5.2", "0x1A2B", "Jan 15 2024 10:20:30", "0.0.1.0.4.9", "0x0F0F", "Unknown"}));
}

TEST(FileInfoDlg, EmptyStringsShowAsEmptyLabels)
{
    FileInfoDlg dlg;
    dlg.SetVersionInfo({}, {"Unknown", "Unknown", "Unknown"});
    QString fileVersion = "not read";
    RunModal(dlg, [&fileVersion](FileInfoDlg& d) {
        fileVersion = Label(d, FileInfoId::kFileVersion);
        d.reject();
    });
    EXPECT_EQ(fileVersion, "");
}

struct AnswerCase {
    const char* name;
    std::function<void(FileInfoDlg&)> act;
    int result;
};

class FileInfoDlgAnswer : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(FileInfoDlgAnswer, OnlyYesProceeds)
{
    FileInfoDlg dlg;
    dlg.SetVersionInfo(kFile, kTarget);
    EXPECT_EQ(RunModal(dlg, GetParam().act), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FileInfoDlgAnswer,
    ::testing::Values(
        AnswerCase{"YesButton", [](FileInfoDlg& d) { FindControlAs<QPushButton>(d, ControlId::kOk)->click(); }, kIdOk},
        AnswerCase{"NoButton", [](FileInfoDlg& d) { FindControlAs<QPushButton>(d, ControlId::kCancel)->click(); },
                   kIdCancel},
        AnswerCase{"EnterPressesTheDefault", [](FileInfoDlg& d) { QTest::keyClick(&d, Qt::Key_Return); }, kIdOk},
        AnswerCase{"Escape", [](FileInfoDlg& d) { QTest::keyClick(&d, Qt::Key_Escape); }, kIdCancel},
        AnswerCase{"CloseBox", [](FileInfoDlg& d) { d.close(); }, kIdCancel}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
