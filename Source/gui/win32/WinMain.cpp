#include "gui/win32/Win32ModalUi.h"
#include "gui/win32/Win32UpgraderApp.h"
#include "host/DeviceHost.h"
#include "host/WideText.h"
#include "record/RecordFile.h"
#include "record/UpgradeRecorder.h"
#include "res/AppVersion.h"

#include <windows.h>

#include <commctrl.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    // Common controls 6 (the manifest asks for them) draw the dialogs as
    // Windows 10 and 11 do.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);

    // A window program has no standard error: its trouble goes to the
    // debugger's output, as the window's log holds the upgrade's lines only.
    record::UpgradeRecorder recorder(
        record::DefaultRecordFolder(), "JtKzUpgrader", kAppVersion,
        [](const std::string& trouble) { OutputDebugStringW(Wide("JtKzUpgrader: " + trouble + "\n").c_str()); });
    recorder.CloseInterrupted();
    const auto host = MakeSystemHost();
    Win32ModalUi ui;
    Win32UpgraderApp app(*host, ui);
    app.recorder = &recorder;
    if (!app.InitInstance()) {
        MessageBoxW(nullptr, L"The main window could not be created.", L"JtKzUpgrader", MB_OK | MB_ICONERROR);
        return 1;
    }
    return 0;
}
