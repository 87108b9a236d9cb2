#include "gui/qt/QtModalUi.h"
#include "gui/qt/UpgraderApp.h"
#include "host/DeviceHost.h"
#include "res/AppVersion.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication qapp(argc, argv);
    QApplication::setApplicationVersion(QString::fromLatin1(kAppVersion));
    QGuiApplication::setDesktopFileName(QStringLiteral("jtkz-upgrader"));

    const auto host = MakeSystemHost();
    QtModalUi ui;
    UpgraderApp app(*host, ui);
    app.InitInstance();
    return 0;
}
