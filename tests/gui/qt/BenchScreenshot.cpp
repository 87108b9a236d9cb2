// Renders the bench window as the README shows it: four located devices
// and a KZ1, three upgraded, one waiting for its power cycle (selected, its
// lines below), the KZ1 left alone:
//   QT_QPA_PLATFORM=offscreen ./bench_window_screenshot docs/bench-window.png
#include "gui/qt/DialogBuilder.h"
#include "gui/qt/QtBenchWindow.h"
#include "res/DialogTemplate.h"
#include "sim/ImageBuilder.h"
#include "sim/SimulatedDevice.h"
#include "sim/SimulatedHost.h"
#include "support/FakeModalUi.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QPixmap>
#include <QTest>
#include <QTreeWidget>

#include <memory>
#include <vector>

// Returns 0 once the picture is saved, 1 if a wait times out or the save fails, and 2 for a wrong
// number of arguments.
int main(int argc, char** argv)
{
    // Built before argc is checked, because QApplication takes the options it knows out of argc
    // and argv.
    QApplication app(argc, argv);
    if (argc != 2)
        return 2;
    TempDir dir;
    const std::filesystem::path hostDir = dir / "host";
    std::filesystem::create_directories(hostDir);
    const std::filesystem::path image = dir / "KZ_2_1_0_7.BIN";
    ImageSpec recipe;
    recipe.version = {2, 1, 0, 7};
    WriteImage(image, recipe);

    // Declared before the host and the window, so the devices outlive both.
    std::vector<std::unique_ptr<SimulatedDevice>> devices;
    // Device n gets port COM5+n, drive E+n and place 1-(n+1): n = 2 is COM7 on drive G at
    // usb1/1-3, the one that does not restart, and n = 4 is the KZ1 on COM9.
    for (int n = 0; n < 5; ++n) {
        SimulatedDevice::Options o;
        o.friendlyName = "ZIR Virtual Port (COM" + std::to_string(5 + n) + ")";
        o.driveLetter = static_cast<char>('E' + n);
        o.usbLocation = "usb1/1-" + std::to_string(n + 1);
        o.timeScale = 0.02;
        o.faults.noRestart = n == 2;
        if (n == 4) {
            o.installed.family = 0xDD04;
            o.installed.version = {1, 2, 0, 0};
        }
        devices.push_back(std::make_unique<SimulatedDevice>(hostDir, o));
    }
    SimulatedHost host(hostDir, 0.1, std::chrono::milliseconds(300));
    FakeModalUi ui;
    BenchSessionSettings settings;
    settings.program = JTKZ_CLI;
    settings.hostArgs = {"--host", hostDir.string(), "--time-scale", "0.1"};
    settings.listPause = std::chrono::milliseconds(20);
    QtBenchWindow window(host, ui, settings);
    window.show();
    // A reference to the live table, so the waits below see each change without fetching it again.
    const BenchTable& table = window.Session().Table();
    if (!QTest::qWaitFor([&] { return table.Rows().size() == devices.size(); }, 30000))
        return 1;
    // Queued before Upgrade(), which asks for confirmation.
    ui.yesNoAnswers = {kIdYes};
    window.Session().UseImage(image.string());
    window.Session().Upgrade();
    const auto waitingForPower = [&] {
        int ended = 0;
        for (const BenchRow& r : table.Rows())
            ended += r.outcome == BenchOutcome::Succeeded ? 1 : 0;
        // Of the five rows, four are upgraded and the one at index 2 cannot finish, so three
        // successes are the most there can be; its request must be showing as well.
        return ended == 3 && !table.Rows()[2].request.empty();
    };
    if (!QTest::qWaitFor(waitingForPower, 60000))
        return 1;
    auto* rows = FindControlAs<QTreeWidget>(window, ControlId::kBenchRows);
    rows->setCurrentItem(rows->topLevelItem(2));
    // Lets the window handle the new selection before it is grabbed.
    QApplication::processEvents();
    const bool saved = window.grab().save(QString::fromLocal8Bit(argv[1]));
    // The device waiting for power is left as it is: the window's end stops
    // its copy.
    ui.yesNoAnswers = {kIdYes};
    // Closing while a copy still runs asks once more, which takes the second Yes.
    window.close();
    return saved ? 0 : 1;
}
