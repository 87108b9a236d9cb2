#include "gui/qt/QtModalUi.h"
#include "gui/qt/UpgraderApp.h"
#include "host/DeviceHost.h"
#include "record/RecordFile.h"
#include "record/UpgradeRecorder.h"
#include "res/AppVersion.h"

#include <QApplication>

#include <iostream>

int main(int argc, char** argv)
{
    QApplication qapp(argc, argv);
    QApplication::setApplicationVersion(QString::fromLatin1(kAppVersion));
    QGuiApplication::setDesktopFileName(QStringLiteral("jtkz-upgrader"));

    // Its trouble goes where a program started from a terminal tells it:
    // the window's log holds the upgrade's own lines only.
    record::UpgradeRecorder recorder(
        record::DefaultRecordFolder(), "jtkz-upgrader", kAppVersion,
        [](const std::string& trouble) { std::cerr << "jtkz-upgrader: " << trouble << "\n"; });
    recorder.CloseInterrupted();
    const auto host = MakeSystemHost();
    QtModalUi ui;
    UpgraderApp app(*host, ui);
    app.recorder = &recorder;
    app.InitInstance();
    return 0;
}
