// The real dialogs and boxes open over the main window, and a box leaves
// room for its caption.
#include "gui/qt/QtKelUpgraderDlg.h"
#include "gui/qt/QtModalUi.h"
#include "support/FakeModalUi.h"
#include "support/RecordingHost.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <functional>

#include <gtest/gtest.h>

namespace {

struct OwnerCase {
    const char* name;
    std::function<void(QtModalUi&)> open;
};

class DialogOwnerTest : public ::testing::TestWithParam<std::tuple<OwnerCase, bool>> {
protected:
    RecordingHost host;
    FakeModalUi fake;
    QtKelUpgraderDlg main{host, fake};
    QtModalUi ui;

    // Opens the dialog, notes its owner and closes it again.
    QWidget* OwnerOfWhatOpens(const std::function<void(QtModalUi&)>& open)
    {
        QWidget* owner = nullptr;
        bool seen = false;
        QTimer::singleShot(0, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            seen = true;
            owner = modal->parentWidget();
            if (auto* box = qobject_cast<QMessageBox*>(modal))
                box->buttons().value(0)->click();
            else if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
        });
        open(ui);
        EXPECT_TRUE(seen) << "no modal window opened";
        return owner;
    }
};

TEST_P(DialogOwnerTest, OpensOverTheMainWindow)
{
    const auto& [c, mainIsActive] = GetParam();
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    QApplication::setActiveWindow(mainIsActive ? &main : nullptr);
    EXPECT_EQ(OwnerOfWhatOpens(c.open), &main);
}

INSTANTIATE_TEST_SUITE_P(
    EveryDialog, DialogOwnerTest,
    ::testing::Combine(::testing::Values(OwnerCase{"PortChoice",
                                                   [](QtModalUi& ui) { ui.ChoosePort({"ZIR Virtual Port (COM5)"}); }},
                                         OwnerCase{"Comparison", [](QtModalUi& ui) { ui.CompareVersions({}, {}); }},
                                         OwnerCase{"ErrorBox",
                                                   [](QtModalUi& ui) {
                                                       ShowMessage(ui, "File too big",
                                                                   std::string("JtKzUpgrader Error"), Mb::kIconError);
                                                   }}),
                       ::testing::Bool()),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "Active" : "NoActiveWindow");
    });

TEST(MessageBoxCaption, ShortTextStillLeavesRoomForTheCaption)
{
    QtModalUi ui;
    const QString caption = QStringLiteral("JtKzUpgrader Error");
    int width = 0;
    int captionWidth = 0;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        QFont bold = box->font();
        bold.setBold(true);
        captionWidth = QFontMetrics(bold).horizontalAdvance(caption);
        width = box->width();
        box->buttons().value(0)->click();
    });
    ShowMessage(ui, "File too big", caption.toStdString(), Mb::kIconError);
    // The caption, the title bar's icon and its three buttons.
    EXPECT_GE(width, captionWidth + 4 * QFontMetrics(QApplication::font()).height());
}

} // namespace
