// Renders the Win32 bench window as docs/WINDOWS.md shows it, in the state
// of the Linux one: four located devices and a KZ1, three upgraded, one
// waiting for its power cycle (selected, its lines below), the KZ1 left
// alone; its copies scripted. Not a test; from the clone's top:
//   tests/wine/wine-run --xvfb build/windows/tests/gui/win32/win32_bench_window_screenshot.exe
//   "$PWD/docs/bench-window-windows.png"
#include "gui/win32/Win32BenchWindow.h"
// windows.h would rename the fake's MessageBox.
#undef MessageBox
#include "app/ModalUi.h"
#include "host/DeviceHost.h"
#include "host/WideText.h"
#include "res/DialogTemplate.h"
#include "sim/ImageBuilder.h"
#include "support/FakeModalUi.h"
#include "support/ScriptedCopy.h"
#include "support/SurveyListing.h"
#include "support/TempDir.h"
#include "support/WineEnvironment.h"

#include "ScreenPng.h"

#include <chrono>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr int kDevices = 5;
constexpr int kWaiting = 2; // the device that waits for its power cycle
constexpr int kKz1 = 4;

std::string PortName(int n)
{
    return "ZIR Virtual Port (COM" + std::to_string(5 + n) + ")";
}

// Where Windows places a device on its hub: its location path.
std::string Location(int n)
{
    return "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(" + std::to_string(n + 1) + ")";
}

// Five ports that stay, each at a place of its own.
class BenchHost final : public DeviceHost {
public:
    std::vector<HostPort> ListPorts() override
    {
        std::vector<HostPort> ports;
        for (int n = 0; n < kDevices; ++n)
            ports.emplace_back(PortName(n), std::to_string(5 + n));
        return ports;
    }
    std::vector<HostDrive> ListDrives() override { return {}; }
    void Sleep(std::chrono::milliseconds) override {}
    std::string PortLocation(const PortId& port) override { return Location(std::stoi(port) - 5); }
    std::string DriveLocation(const HostDrive&) override { return {}; }
};

// What a device's copy prints: the upgrade as far as the picture shows it.
Script UpgradeOf(int n)
{
    const std::string drive(1, static_cast<char>('E' + n));
    Script s{{Log("Resetting target."), Log("ZIRBootload found at " + drive + ":\\"), Log("Erasing old firmware"),
              Log("Upgrading with KZ_2_1_0_7.BIN.")}};
    if (n == kWaiting) {
        s.lines.push_back(Log("Please remove power from the device."));
        s.hangs = true;
        s.stopsWhenAsked = true;
    } else {
        s.lines.insert(s.lines.end(), {Log("Upgrade successful."), Outcome("succeeded")});
    }
    return s;
}

// The window's client area, as the README shows it.
bool SavePng(HWND window, const std::filesystem::path& file)
{
    RECT client{};
    GetClientRect(window, &client);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    OffsetRect(&client, origin.x, origin.y);
    return SaveScreenPng(client, file);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: win32_bench_window_screenshot UNIXPATH.png\n";
        return 2;
    }
    TempDir dir;
    const std::filesystem::path image = dir / "KZ_2_1_0_7.BIN";
    ImageSpec recipe;
    recipe.version = {2, 1, 0, 7};
    if (!WriteImage(image, recipe))
        return 1;

    BenchHost host;
    FakeModalUi ui;
    std::mutex mutex;
    std::vector<std::string> journal;
    BenchSessionSettings settings;
    settings.listPause = 20ms;
    settings.stopGrace = 0ms;
    settings.startCopy = [&](const std::vector<std::string>& args, std::string&) -> std::unique_ptr<ChildProcess> {
        std::lock_guard lock(mutex);
        if (args.at(0) == "list") {
            const bool kz1 = args.at(2) == std::to_string(5 + kKz1);
            return std::make_unique<ScriptedCopy>("list", Script{{SurveyListing(args.at(2), kz1)}}, journal);
        }
        const std::string& location = args.at(3);
        const int n = location[location.size() - 2] - '1';
        return std::make_unique<ScriptedCopy>(PortName(n), UpgradeOf(n), journal);
    };
    settings.waitForCopies = [](const std::vector<ChildProcess*>&, int) { std::this_thread::sleep_for(5ms); };

    Win32BenchWindow window(host, ui, settings);
    if (!window.Created())
        return 1;
    SetWindowPos(window.Handle(), nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ShowWindow(window.Handle(), SW_SHOW);
    window.Session().Start();
    const BenchTable& table = window.Session().Table();
    const auto within = [&](const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + 30s;
        window.ServeUntil([&] { return done() || std::chrono::steady_clock::now() > end; });
        return done();
    };
    if (!within([&] { return table.Rows().size() == kDevices; }))
        return 1;
    if (!window.Session().UseImage(image.string()))
        return 1;
    ui.yesNoAnswers = {kIdYes};
    const HWND rows = GetDlgItem(window.Handle(), ControlId::kBenchRows);
    PostMessageW(GetDlgItem(window.Handle(), ControlId::kBenchUpgrade), BM_CLICK, 0, 0);
    const bool waiting = within([&] {
        int ended = 0;
        for (const BenchRow& r : table.Rows())
            ended += r.outcome == BenchOutcome::Succeeded ? 1 : 0;
        return ended == kDevices - 2 && !table.Rows()[kWaiting].request.empty();
    });
    if (!waiting)
        return 1;
    SetFocus(rows);
    LVITEMW state{};
    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    state.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(rows, LVM_SETITEMSTATE, kWaiting, reinterpret_cast<LPARAM>(&state));
    RedrawWindow(window.Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    // Whatever the display still has queued is drawn before it is read.
    within([start = std::chrono::steady_clock::now()] { return std::chrono::steady_clock::now() - start > 300ms; });
    const bool saved = SavePng(window.Handle(), DosPathOf(argv[1]));
    // The device waiting for power is left as it is: the window's end stops
    // its copy.
    ui.yesNoAnswers = {kIdYes};
    PostMessageW(window.Handle(), WM_CLOSE, 0, 0);
    window.ServePending();
    if (!saved)
        std::cerr << "cannot write " << argv[1] << "\n";
    return saved ? 0 : 1;
}
