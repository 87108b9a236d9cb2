#include "app/DialogBuilder.h"
#include "app/KelUpgraderDlg.h"
#include "app/ModalUi.h"
#include "app/QtModalUi.h"
#include "app/UpgraderApp.h"
#include "res/DialogTemplate.h"
#include "support/FakeModalUi.h"
#include "support/RecordingHost.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

TEST(Startup, WindowOpensTopLeftFirstCommandRunsThenTheLoopEndsTheProcess)
{
    RecordingHost host;
    FakeModalUi ui;
    std::vector<std::string> seen;
    // Runs once the loop dispatches: by then the first command has ended.
    QTimer::singleShot(0, [&] {
        auto* w = qobject_cast<KelUpgraderDlg*>(QApplication::topLevelWidgets().value(0));
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<KelUpgraderDlg*>(top))
                w = d;
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(w->frameGeometry().topLeft(), QGuiApplication::primaryScreen()->availableGeometry().topLeft());
        for (int id : {ControlId::kOpen, ControlId::kUpgrade, ControlId::kHelp, ControlId::kOk})
            EXPECT_TRUE(FindControl(*w, id)->isEnabled()) << id;
        seen.emplace_back("loop");
        w->close();
    });
    UpgraderApp app(host, ui);
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(seen, std::vector<std::string>{"loop"});
    for (QWidget* top : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<KelUpgraderDlg*>(top), nullptr) << "the window is destroyed";
}

TEST(ShowMessage, AddsTheProgramIconToEveryType)
{
    FakeModalUi ui;
    EXPECT_EQ(ShowMessage(ui, "File too big", std::string("JtKzUpgrader Error"), Mb::kIconError), kIdOk);
    ShowMessage(ui, "Upgrading device mapped to drive E", std::string("JtKzUpgrader"), Mb::kOk);
    ASSERT_EQ(ui.boxes.size(), 2u);
    EXPECT_EQ(ui.boxes[0].style, 0x90u);
    EXPECT_EQ(ui.boxes[0].caption, "JtKzUpgrader Error");
    EXPECT_EQ(ui.boxes[1].style, 0x80u);
    EXPECT_EQ(ui.boxes[1].text, "Upgrading device mapped to drive E");
}

// The real box, headless: caption, text with its spaces, the program's icon
// and one OK button; closing it returns IDOK.
TEST(QtModalUiBox, ShowsCaptionTextIconAndOneOkButton)
{
    struct Case {
        unsigned style;
        std::optional<std::string> caption;
        const char* expectedTitle;
        bool programIcon;
    };
    const Case cases[] = {
        {Mb::kUserIcon, std::string("JtKzUpgrader"), "JtKzUpgrader", true},
        {Mb::kUserIcon | Mb::kIconError, std::string("JtKzUpgrader Error"), "JtKzUpgrader Error", true},
        {Mb::kOk, std::string("app_tests"), "app_tests", false},
    };
    for (const Case& c : cases) {
        QtModalUi ui;
        bool checked = false;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->windowTitle().toStdString(), c.expectedTitle);
            EXPECT_EQ(box->text(), "  two spaces lead");
            EXPECT_EQ(box->buttons().size(), 1);
            EXPECT_EQ(box->standardButton(box->buttons().value(0)), QMessageBox::Ok);
            EXPECT_EQ(!box->iconPixmap().isNull(), c.programIcon);
            checked = true;
            box->buttons().value(0)->click();
        });
        EXPECT_EQ(ui.MessageBox("  two spaces lead", c.caption, c.style), kIdOk);
        EXPECT_TRUE(checked);
    }
}

} // namespace
