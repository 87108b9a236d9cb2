// Renders the main window as the README shows it, after a typical upgrade:
//   QT_QPA_PLATFORM=offscreen ./main_window_screenshot docs/main-window.png
#include "gui/qt/DialogBuilder.h"
#include "gui/qt/QtKelUpgraderDlg.h"
#include "support/FakeModalUi.h"
#include "support/RecordingHost.h"

#include <QApplication>
#include <QPixmap>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2)
        return 2;
    RecordingHost host;
    FakeModalUi ui;
    QtKelUpgraderDlg dlg(host, ui);
    for (const char* line : {"Resetting target.", "ZIRBootload found at E:\\", "Erasing old firmware",
                             "Upgrading with KZ_2_1_0_7.BIN.", "Upgrade successful.", ""})
        dlg.AppendLog(line);
    dlg.EnableCommands(true);
    dlg.show();
    QApplication::processEvents();
    return dlg.grab().save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
