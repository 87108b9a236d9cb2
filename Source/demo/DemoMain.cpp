// The real application against a simulated host: a device played in-process
// (or by another program with --host), every event printed as it happens.
#include "demo/AnsweringModalUi.h"
#include "demo/EventPrinter.h"
#include "gui/qt/DialogBuilder.h"
#include "gui/qt/QtBenchWindow.h"
#include "gui/qt/QtKelUpgraderDlg.h"
#include "gui/qt/QtModalUi.h"
#include "gui/qt/UpgraderApp.h"
#include "record/UpgradeRecorder.h"
#include "res/AppVersion.h"
#include "sim/ImageBuilder.h"
#include "sim/SimulatedDevice.h"
#include "sim/SimulatedHost.h"
#include "sim/TimeScale.h"

#include <QApplication>
#include <QEvent>
#include <QTemporaryDir>
#include <QTimer>

#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {

struct DemoOptions {
    std::optional<std::string> host;
    double timeScale = 1.0;
    bool headless = false;
    bool choosePort = true;
    std::optional<std::string> portName;
    std::optional<std::string> image;
    bool proceed = true;
    std::optional<std::string> record;
    bool bench = false;
    bool tellCommands = false;
    std::string timeScaleText = "1";
};

const char* const kUsage = "usage: jtkz-upgrader-demo [--host DIR] [--time-scale F] [--headless]\n"
                           "                          [--port-choice ok|cancel|NAME] [--image FILE] [--answer yes|no]\n"
                           "                          [--record DIR] [--bench] [--tell-commands]\n"
                           "Runs the upgrader against a simulated device. Without --host a device is\n"
                           "played in a temporary host directory; with --host DIR another program\n"
                           "(zirsim) plays the device in DIR. Either way a newer image is written into\n"
                           "a temporary folder of the demo's, where the file dialog opens; it is the\n"
                           "headless file choice unless --image FILE names another.\n"
                           "--time-scale F multiplies every wait, 0 <= F <= 1000 (0: none but the\n"
                           "300 ms the device gets to answer).\n"
                           "--headless answers every dialog (the choices above) and ends when the\n"
                           "first Upgrade command and its upgrade have ended. Its port choice takes\n"
                           "the preselected port (ok), none (cancel), or, with several devices in\n"
                           "DIR, the port whose friendly name is NAME or else the first that\n"
                           "contains NAME (none such: cancel), e.g. --port-choice COM6.\n"
                           "--record DIR keeps the record of upgrades in DIR, as the program keeps it\n"
                           "in the user's state folder; without it the demo records nothing.\n"
                           "--bench opens the bench window instead: every device in DIR side by side,\n"
                           "each upgraded by a copy of jtkz-upgrader-cli; --headless then chooses the\n"
                           "image, answers the question and ends with the bench; the copies keep\n"
                           "their record in DIR/jtkz-upgrader with --record DIR.\n"
                           "--tell-commands prints \"[commands] enabled\" and \"[commands] disabled\" as the\n"
                           "main window's commands change, the last of them Exit: a user outside who\n"
                           "drives the window by keys knows when they take keys again.\n";

std::optional<DemoOptions> Parse(int argc, char** argv)
{
    DemoOptions o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--headless") {
            o.headless = true;
        } else if (arg == "--bench") {
            o.bench = true;
        } else if (arg == "--tell-commands") {
            o.tellCommands = true;
        } else if (arg == "--host" && hasValue) {
            o.host = argv[++i];
            if (o.host->empty())
                return std::nullopt;
        } else if (arg == "--record" && hasValue) {
            o.record = argv[++i];
            if (o.record->empty())
                return std::nullopt;
        } else if (arg == "--image" && hasValue) {
            o.image = argv[++i];
        } else if (arg == "--time-scale" && hasValue) {
            o.timeScaleText = argv[++i];
            const std::optional<double> scale = ParseTimeScale(o.timeScaleText);
            if (!scale)
                return std::nullopt;
            o.timeScale = *scale;
        } else if (arg == "--port-choice" && hasValue) {
            const std::string v = argv[++i];
            if (v.empty())
                return std::nullopt;
            o.choosePort = v != "cancel";
            if (v != "ok" && v != "cancel")
                o.portName = v;
        } else if (arg == "--answer" && hasValue) {
            const std::string v = argv[++i];
            if (v != "yes" && v != "no")
                return std::nullopt;
            o.proceed = v == "yes";
        } else {
            return std::nullopt;
        }
    }
    return o;
}

// A newer image than a simulated device starts with (the built-in one or
// zirsim by default), in a folder of its own where the file dialog opens.
fs::path WriteDemoImage(const fs::path& folder)
{
    fs::create_directories(folder);
    ImageSpec recipe;
    recipe.version = {2, 1, 0, 7};
    recipe.crc = 0x5A5A;
    recipe.date = "Dec  1 2026";
    recipe.time = "09:30:00";
    recipe.size = 16384;
    fs::path image = folder / "KZ_2_1_0_7.BIN";
    WriteImage(image, recipe);
    return image;
}

// The bench window over the host folder: its copies are the console
// program built beside the demo, on the same folder and time scale, and
// keep their record where --record says: without it, in the demo's
// temporary folder, gone with it.
void RunDemoBench(UpgraderApp& app, EventPrinter& printer, const DemoOptions& options, const fs::path& hostDir,
                  const std::string& image, const fs::path& scratch)
{
    const fs::path state = options.record ? fs::absolute(*options.record) : scratch / "state";
    qputenv("XDG_STATE_HOME", QByteArray::fromStdString(state.string()));
    BenchSessionSettings settings;
    settings.program = JTKZ_DEMO_CONSOLE_PROGRAM;
    settings.hostArgs = {"--host", hostDir.string(), "--time-scale", options.timeScaleText};
    // How long the window's thread was busy at most while the bench ran:
    // the longest gap between two ticks of a timer that asks for one every
    // millisecond, less that millisecond.
    auto longestBusy = std::chrono::steady_clock::duration::zero();
    // From the Upgrade command to the bench's end, as a technician waits for
    // it: the listing before it and the one after it are the window's idle
    // work.
    auto upgradeTime = std::chrono::steady_clock::duration::zero();
    app.onBenchCreated = [&](QtBenchWindow& window) {
        printer.Watch(window);
        if (!options.headless)
            return;
        auto* tick = new QTimer(&window);
        tick->setTimerType(Qt::PreciseTimer);
        QObject::connect(tick, &QTimer::timeout, &window,
                         [&longestBusy, &window, last = std::chrono::steady_clock::now()]() mutable {
                             const auto now = std::chrono::steady_clock::now();
                             if (window.Session().Table().Running())
                                 longestBusy = std::max(longestBusy, now - last - std::chrono::milliseconds(1));
                             last = now;
                         });
        tick->start(1);
        auto* poll = new QTimer(&window);
        // After the first listing: a bench without devices ends at once.
        QObject::connect(poll, &QTimer::timeout, &window,
                         [&window, &upgradeTime, image, started = false,
                          upgradeAt = std::chrono::steady_clock::time_point()]() mutable {
                             BenchSession& bench = window.Session();
                             if (!started && bench.Table().Listings() > 0) {
                                 started = true;
                                 upgradeAt = std::chrono::steady_clock::now();
                                 if (bench.UseImage(image))
                                     bench.Upgrade();
                             } else if (started && !bench.Table().Running()) {
                                 upgradeTime = std::chrono::steady_clock::now() - upgradeAt;
                                 window.close();
                             }
                         });
        poll->start(10);
    };
    app.RunBench(std::move(settings));
    if (options.headless) {
        const auto ms = [](std::chrono::steady_clock::duration d) {
            return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()) + " ms";
        };
        printer.Print("[ui] longest busy while the bench ran: " + ms(longestBusy));
        printer.Print("[ui] from Upgrade to the bench's end: " + ms(upgradeTime));
    }
}

// Exit is the last command the window switches.
class CommandWatch final : public QObject {
public:
    CommandWatch(QWidget& exit, EventPrinter& printer) : QObject(&exit), m_printer(printer)
    {
        exit.installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::EnabledChange)
            m_printer.Print(std::string("[commands] ") +
                            (static_cast<QWidget*>(watched)->isEnabled() ? "enabled" : "disabled"));
        return false;
    }

private:
    EventPrinter& m_printer;
};

} // namespace

int main(int argc, char** argv)
{
    const std::optional<DemoOptions> options = Parse(argc, argv);
    if (!options) {
        std::cerr << kUsage;
        return 2;
    }
    if (options->headless)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    QApplication::setApplicationVersion(QString::fromLatin1(kAppVersion));

    // The built-in image lives in the demo's own folder whether or not
    // another program plays the device: it is the file choice's default.
    // Paths given on the command line are made absolute first, as the
    // file dialog's folder becomes the current directory.
    QTemporaryDir temporary;
    const fs::path builtIn = WriteDemoImage(temporary.path().toStdString() + "/images");
    std::string image = builtIn.string();
    if (options->image)
        image = options->image->empty() ? "" : fs::absolute(*options->image).string();
    fs::path hostDir;
    if (options->host)
        hostDir = fs::absolute(*options->host);
    fs::current_path(builtIn.parent_path());

    QtModalUi dialogs;
    AnsweringModalUi answers({options->choosePort, options->portName, image, options->proceed});
    EventPrinter printer(options->headless ? static_cast<ModalUi&>(answers) : dialogs, std::cout);

    // Made after the printer and so gone before it: its thread prints.
    std::unique_ptr<SimulatedDevice> device;
    if (!options->host) {
        hostDir = temporary.path().toStdString() + "/host";
        fs::create_directories(hostDir);
        SimulatedDevice::Options deviceOptions;
        deviceOptions.timeScale = options->timeScale;
        deviceOptions.onEvent = [&printer](const std::string& e) { printer.Print("[device] " + e); };
        device = std::make_unique<SimulatedDevice>(hostDir, deviceOptions);
    }

    // Sped up, the 100 ms answer wait would shrink below what the simulated
    // device needs to answer on a busy machine; at real time it stays as is.
    const auto shortestPlainWait =
        options->timeScale < 1.0 ? std::chrono::milliseconds(300) : std::chrono::milliseconds(0);
    SimulatedHost host(hostDir, options->timeScale, shortestPlainWait);

    std::unique_ptr<record::UpgradeRecorder> recorder;
    if (options->record) {
        recorder = std::make_unique<record::UpgradeRecorder>(
            fs::absolute(*options->record), "jtkz-upgrader-demo", kAppVersion,
            [](const std::string& trouble) { std::cerr << "jtkz-upgrader-demo: " << trouble << "\n"; });
        recorder->CloseInterrupted();
    }

    UpgraderApp app(host, printer);
    app.recorder = recorder.get();
    if (options->bench) {
        RunDemoBench(app, printer, *options, hostDir, image, temporary.path().toStdString());
        return 0;
    }
    app.onWindowCreated = [&](QtKelUpgraderDlg& window) {
        printer.Watch(window);
        if (options->tellCommands)
            new CommandWatch(*FindControl(window, ControlId::kOk), printer);
    };
    if (options->headless) {
        app.onFirstCommandEnded = [](QtKelUpgraderDlg& window) {
            auto* poll = new QTimer(&window);
            QObject::connect(poll, &QTimer::timeout, &window, [&window] {
                // The worker's last step enables the commands again.
                if (!window.WorkerRunning() && FindControl(window, ControlId::kOk)->isEnabled())
                    window.close();
            });
            poll->start(10);
        };
    }
    app.InitInstance();
    return 0;
}
