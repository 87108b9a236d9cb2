#include "gui/win32/Win32UpgraderApp.h"

// Before windows.h, which would rename ModalUi's MessageBox.
#include "gui/win32/Win32KelUpgraderDlg.h"

#include "gui/win32/Win32BenchWindow.h"

#include <memory>

namespace {

void ShowAtTopLeft(HWND window)
{
    // Not centred: the window opens at the top left of the work area.
    RECT work{};
    if (SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0))
        SetWindowPos(window, nullptr, work.left, work.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
}

} // namespace

bool Win32UpgraderApp::InitInstance()
{
    auto window = std::make_unique<Win32KelUpgraderDlg>(m_host, m_ui);
    window->SetRecorder(recorder);
    if (!window->Created())
        return false;
    if (onWindowCreated)
        onWindowCreated(*window);
    ShowAtTopLeft(window->Handle());
    window->OnUpgrade();
    if (onFirstCommandEnded)
        onFirstCommandEnded(*window);
    window->RunModalLoop();
    window.reset();
    return true;
}

bool Win32UpgraderApp::RunBench(BenchSessionSettings settings)
{
    auto window = std::make_unique<Win32BenchWindow>(m_host, m_ui, std::move(settings));
    if (!window->Created())
        return false;
    if (onBenchCreated)
        onBenchCreated(*window);
    ShowAtTopLeft(window->Handle());
    window->Session().Start();
    window->RunWindowLoop();
    window.reset();
    return true;
}
