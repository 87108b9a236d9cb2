/*
 * Runs a complete start-up through UpgraderApp and checks message boxes, first against a fake and
 * then with the real Qt box. The start-up test gathers hooks, the window's destroyed signal and a
 * timer queued beforehand into one list, and the order of that list is the main result. The real
 * box blocks its caller, so a timer queued before the call inspects it and closes it from inside.
 */
#include "app/ModalUi.h"
#include "gui/qt/DialogBuilder.h"
#include "gui/qt/QtKelUpgraderDlg.h"
#include "gui/qt/QtModalUi.h"
#include "gui/qt/UpgraderApp.h"
#include "res/DialogTemplate.h"
#include "support/FakeModalUi.h"
#include "support/RecordingHost.h"
#include "upgrade/BootloaderSearch.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// The first search of a process gives up at once; later ones wait for a
// retry and serve the window's events meanwhile. Every start-up here is the
// first of its process, whatever ran before in this test binary.
class StartupTest : public ::testing::Test {
protected:
    void SetUp() override { g_firstSearch = true; }
    void TearDown() override { g_firstSearch = true; }

    static std::vector<std::string> LogLines(const QtKelUpgraderDlg& window)
    {
        const auto* log = FindControlAs<QListWidget>(window, ControlId::kLog);
        std::vector<std::string> lines;
        // A missing list gives no lines instead of a crash, so the caller's comparison fails and
        // shows the difference.
        for (int i = 0; log && i < log->count(); ++i)
            lines.push_back(log->item(i)->text().toStdString());
        return lines;
    }

    static bool CommandsEnabled(const QtKelUpgraderDlg& window)
    {
        for (int id : {ControlId::kOpen, ControlId::kUpgrade, ControlId::kHelp, ControlId::kOk})
            if (!FindControl(window, id)->isEnabled())
                return false;
        return true;
    }
};

TEST_F(StartupTest, WindowOpensTopLeftFirstCommandRunsThenTheLoopEndsTheProcess)
{
    RecordingHost host;
    FakeModalUi ui;
    const std::vector<std::string> firstCommandLines = {
        "No operational Kz/Jt devices found.", "Searching for ZIRBootload drive(s).", "ZIRBootload not found."};
    std::vector<std::string> seen;
    QtKelUpgraderDlg* window = nullptr;
    UpgraderApp app(host, ui);
    app.onWindowCreated = [&](QtKelUpgraderDlg& w) {
        window = &w;
        seen.emplace_back("created");
        // Qt emits this signal from the object's destructor, so the entry marks the end of the
        // object and not merely the close.
        QObject::connect(&w, &QObject::destroyed, [&] { seen.emplace_back("destroyed"); });
    };
    app.onFirstCommandEnded = [&](QtKelUpgraderDlg& w) {
        seen.emplace_back("first command ended");
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(w.frameGeometry().topLeft(), QGuiApplication::primaryScreen()->availableGeometry().topLeft());
        EXPECT_EQ(LogLines(w), firstCommandLines);
    };
    // Posted before start-up: the first event that anything handles, so it
    // shows when the window's loop started serving.
    QTimer::singleShot(0, [&] {
        seen.emplace_back("loop");
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(CommandsEnabled(*window));
        EXPECT_EQ(LogLines(*window), firstCommandLines);
        // InitInstance is still running the window's loop at this point; closing the window is
        // what lets it return.
        window->close();
    });
    // The call spans the window's whole life, from creation to destruction. False is the result of
    // a normal run here, not a sign of failure.
    EXPECT_FALSE(app.InitInstance());
    // "loop" in third place shows that the first command served no events, since the timer was
    // already waiting. A search that waited for a retry would serve them and move "loop" ahead of
    // "first command ended".
    EXPECT_EQ(seen, (std::vector<std::string>{"created", "first command ended", "loop", "destroyed"}));
    EXPECT_TRUE(ui.events.empty()); // no port, no drive: the first command asks nothing
    for (QWidget* top : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<QtKelUpgraderDlg*>(top), nullptr) << "the window is destroyed";
}

TEST(ShowMessage, AddsTheProgramIconToEveryType)
{
    FakeModalUi ui;
    EXPECT_EQ(ShowMessage(ui, "File too big", std::string("JtKzUpgrader Error"), Mb::kIconError), kIdOk);
    ShowMessage(ui, "Upgrading device mapped to drive E", std::string("JtKzUpgrader"), Mb::kOk);
    ASSERT_EQ(ui.boxes.size(), 2u);
    // ShowMessage adds the icon bit 0x80 to the style it is given: with the 0x10 of kIconError
    // that makes 0x90, and with kOk, which is 0, it stays 0x80.
    EXPECT_EQ(ui.boxes[0].style, 0x90u);
    EXPECT_EQ(ui.boxes[0].caption, "JtKzUpgrader Error");
    EXPECT_EQ(ui.boxes[1].style, 0x80u);
    EXPECT_EQ(ui.boxes[1].text, "Upgrading device mapped to drive E");
    EXPECT_EQ(ui.boxes[0].owner, nullptr); // the active window
}

// The real box, headless: caption, text with its spaces, the program's icon
// and one OK button; closing it returns IDOK.
TEST(QtModalUiBox, ShowsCaptionTextIconAndOneOkButton)
{
    // programIcon tells whether the box must carry an icon pixmap at all; the case with plain kOk
    // must have none.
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
        // Has to be queued before MessageBox is called, because that call returns only when the
        // box closes. The timer fires in the box's own event loop, where the box is the active
        // modal widget, and the click at the end releases the caller.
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
        EXPECT_EQ(ui.MessageBox("  two spaces lead", c.caption, c.style, nullptr), kIdOk);
        // Shows that the inspection ran as far as the click. A box that returned kIdOk by itself
        // would otherwise pass without having been looked at.
        EXPECT_TRUE(checked);
    }
}

} // namespace
