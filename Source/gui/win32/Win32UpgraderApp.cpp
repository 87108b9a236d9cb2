/*
 * Takes the main window from creation to destruction within one call, with the first upgrade run
 * ahead of the message loop.
 */
#include "gui/win32/Win32UpgraderApp.h"

#include "gui/win32/Win32KelUpgraderDlg.h"

#include <memory>

bool Win32UpgraderApp::InitInstance()
{
    auto window = std::make_unique<Win32KelUpgraderDlg>(m_host, m_ui);
    // Set before OnUpgrade so that the first upgrade is recorded too.
    window->SetRecorder(recorder);
    if (!window->Created())
        return false;
    if (onWindowCreated)
        onWindowCreated(*window);
    // Not centred: the window opens at the top left of the work area.
    RECT work{};
    if (SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0))
        SetWindowPos(window->Handle(), nullptr, work.left, work.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ShowWindow(window->Handle(), SW_SHOW);
    // Paints at once, since OnUpgrade starts before RunModalLoop.
    UpdateWindow(window->Handle());
    window->OnUpgrade();
    if (onFirstCommandEnded)
        onFirstCommandEnded(*window);
    window->RunModalLoop();
    window.reset();
    return true;
}
