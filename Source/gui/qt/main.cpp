#include "gui/qt/QtModalUi.h"
#include "gui/qt/UpgraderApp.h"
#include "host/DeviceHost.h"
#include "record/RecordFile.h"
#include "record/UpgradeRecorder.h"
#include "res/AppVersion.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <iostream>

namespace {

// The bench upgrades each device by a copy of the console program, which
// the package installs beside this one.
std::string ConsoleProgram()
{
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("jtkz-upgrader-cli"));
    if (QFileInfo(beside).isExecutable())
        return beside.toStdString();
    const QString found = QStandardPaths::findExecutable(QStringLiteral("jtkz-upgrader-cli"));
    return (found.isEmpty() ? beside : found).toStdString();
}

} // namespace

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
    if (QCoreApplication::arguments().contains(QStringLiteral("--bench"))) {
        // The desktop shell groups the window under the bench's own entry.
        QGuiApplication::setDesktopFileName(QStringLiteral("jtkz-upgrader-bench"));
        // Each copy keeps its own device's entry in the record.
        BenchSessionSettings bench;
        bench.program = ConsoleProgram();
        app.RunBench(std::move(bench));
        return 0;
    }
    app.InitInstance();
    return 0;
}
