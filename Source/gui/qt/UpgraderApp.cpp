#include "gui/qt/UpgraderApp.h"

#include "gui/qt/QtBenchWindow.h"
#include "gui/qt/QtKelUpgraderDlg.h"

#include <QGuiApplication>
#include <QScreen>

#include <memory>

bool UpgraderApp::InitInstance()
{
    auto window = std::make_unique<QtKelUpgraderDlg>(m_host, m_ui);
    // Set before OnUpgrade, so that the first upgrade is recorded too.
    window->SetRecorder(recorder);
    if (onWindowCreated)
        onWindowCreated(*window);
    // Not centred: the window opens at the top left of the screen.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        window->move(screen->availableGeometry().topLeft());
    window->show();
    window->OnUpgrade();
    if (onFirstCommandEnded)
        onFirstCommandEnded(*window);
    window->RunModalLoop();
    window.reset();
    return false;
}

void UpgraderApp::RunBench(BenchSessionSettings settings)
{
    auto window = std::make_unique<QtBenchWindow>(m_host, m_ui, std::move(settings));
    if (onBenchCreated)
        onBenchCreated(*window);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        window->move(screen->availableGeometry().topLeft());
    window->show();
    // Asked for the keyboard's focus, as a dialog is: without a window
    // manager nothing else gives it to a window that merely shows.
    window->activateWindow();
    window->RunWindowLoop();
}
