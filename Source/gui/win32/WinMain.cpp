#include "benchwindow/BenchSession.h"
#include "cli/ProgramArguments.h"
#include "gui/win32/ComApartment.h"
#include "gui/win32/Win32ModalUi.h"
#include "gui/win32/Win32UpgraderApp.h"
#include "host/DeviceHost.h"
#include "host/TextConversion.h"
#include "host/WideText.h"
#include "record/RecordFile.h"
#include "record/UpgradeRecorder.h"
#include "res/AppVersion.h"

#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// The console program that the bench runs once per device: the installer
// and the portable programs put it beside this one.
std::string ConsoleProgramBesideThis()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    return Utf8FromPath(std::filesystem::path(path).parent_path() / L"jtkz-upgrader-cli.exe");
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    // Common controls 6 (the manifest asks for them) draw the dialogs as
    // Windows 10 and 11 do; the bench window's table is a list view.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    const ComApartment com;

    // Other arguments are passed over, as they always were.
    const std::vector<std::string> arguments = ProgramArguments(__argc, __argv);
    const bool bench = std::find(arguments.begin(), arguments.end(), "--bench") != arguments.end();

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
    if (bench) {
        BenchSessionSettings settings;
        settings.program = ConsoleProgramBesideThis();
        if (!app.RunBench(std::move(settings))) {
            MessageBoxW(nullptr, L"The bench window could not be created.", L"JtKzUpgrader", MB_OK | MB_ICONERROR);
            return 1;
        }
        return 0;
    }
    if (!app.InitInstance()) {
        MessageBoxW(nullptr, L"The main window could not be created.", L"JtKzUpgrader", MB_OK | MB_ICONERROR);
        return 1;
    }
    return 0;
}
