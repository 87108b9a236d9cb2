// The Windows program's window and dialogs' answers played from the command
// line, against the devices a simulated host folder holds (played by the
// Linux zirsim): the first Upgrade command and its upgrade, every log line
// and box printed as it happens, then the end. The runner makes the COM
// ports' links; this program makes the ports and drives appear in Wine.
#include "EndToEndBench.h"
#include "RealFileDialogUi.h"

#include "gui/win32/Win32KelUpgraderDlg.h"
#include "gui/win32/Win32UpgraderApp.h"
#include "host/ScaledHost.h"
#include "host/TextConversion.h"
#include "res/DialogTemplate.h"
#include "support/WineEnvironment.h"
// windows.h would rename ModalUi's MessageBox.
#undef MessageBox
#include "demo/AnsweringModalUi.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {

const char* const kUsage = "usage: win32-scripted-upgrade --host UNIXDIR [--time-scale F] [--port-choice ok|cancel]\n"
                           "                              [--answer yes|no] [--play-power-cycle]\n"
                           "                              [--script-names] [--file-dialog]\n"
                           "Writes a KZ image of version 1.0.6.0 into the scratch folder, mirrors the host\n"
                           "folder into Wine and runs the first Upgrade command of the Windows program,\n"
                           "answering its dialogs as told. --play-power-cycle removes the devices' power\n"
                           "(UNIXDIR/power-off) and connects it again when the log asks for it.\n"
                           "--script-names puts the image in a folder and file named in three scripts;\n"
                           "--file-dialog has it chosen in the real open dialog, by a user outside.\n";

struct Options {
    std::string hostDir;
    double timeScale = 1.0;
    bool choosePort = true;
    bool proceed = true;
    bool playPowerCycle = false;
    bool scriptNames = false;
    bool fileDialog = false;
};

bool Parse(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--host" && hasValue)
            o.hostDir = argv[++i];
        else if (arg == "--time-scale" && hasValue)
            o.timeScale = std::stod(argv[++i]);
        else if (arg == "--port-choice" && hasValue)
            o.choosePort = std::string(argv[++i]) != "cancel";
        else if (arg == "--answer" && hasValue)
            o.proceed = std::string(argv[++i]) != "no";
        else if (arg == "--play-power-cycle")
            o.playPowerCycle = true;
        else if (arg == "--script-names")
            o.scriptNames = true;
        else if (arg == "--file-dialog")
            o.fileDialog = true;
        else
            return false;
    }
    return !o.hostDir.empty() && o.timeScale > 0;
}

void Print(const std::string& line)
{
    std::cout << line << std::endl;
}

// What the user does when the log asks to remove power and to connect it
// again: the simulated devices' power switch.
void PlayPowerCycle(const std::string& hostDir, const std::string& line)
{
    const fs::path marker = DosPathOf(hostDir) / "power-off";
    if (line == "Please remove power from the device.") {
        std::ofstream touch(marker);
        Print("[power] off");
    } else if (line == "Please connect power to the device again.") {
        std::error_code ec;
        fs::remove(marker, ec);
        Print("[power] on");
    }
}

// Prints what the user would see.
class PrintingUi final : public ModalUi {
public:
    explicit PrintingUi(ModalUi& inner) : m_inner(inner) {}

    std::optional<std::size_t> ChoosePort(const std::vector<std::string>& names) override
    {
        std::string line = "[port-choice]";
        for (const std::string& name : names)
            line += " [" + name + "]";
        Print(line);
        return m_inner.ChoosePort(names);
    }
    std::optional<std::string> ChooseImageFile() override
    {
        const auto file = m_inner.ChooseImageFile();
        Print("[file-choice] " + file.value_or("(cancelled)"));
        return file;
    }
    int CompareVersions(const VersionInfo& file, const VersionInfo& target) override
    {
        Print("[compare] file " + file.version + " target " + target.version);
        return m_inner.CompareVersions(file, target);
    }
    int MessageBox(const std::string& text, const std::optional<std::string>& caption, unsigned style,
                   const WindowPrimitives* owner) override
    {
        std::string flat = text;
        std::replace(flat.begin(), flat.end(), '\n', ' ');
        Print("[box] " + caption.value_or("") + ": " + flat);
        return m_inner.MessageBox(text, caption, style, owner);
    }

private:
    ModalUi& m_inner;
};

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!Parse(argc, argv, options)) {
        std::cerr << kUsage;
        return 64;
    }
    std::string error;
    const std::optional<fs::path> image = EndToEndBench::WriteNewImage(error, options.scriptNames);
    if (!image) {
        std::cerr << error << "\n";
        return 1;
    }

    EndToEndBench bench(options.hostDir);

    AnsweringModalUi::Answers answers;
    answers.choosePort = options.choosePort;
    answers.image = Utf8FromPath(*image);
    answers.proceed = options.proceed;
    AnsweringModalUi answering(answers);
    RealFileDialogUi fileDialog(answering, Utf8FromPath(*image));
    PrintingUi ui(options.fileDialog ? static_cast<ModalUi&>(fileDialog) : answering);
    const auto system = MakeSystemHost();
    ScaledHost host(*system, options.timeScale);

    Win32UpgraderApp app(host, ui);
    app.onWindowCreated = [&options](Win32KelUpgraderDlg& window) {
        window.onLogLineAdded = [&options](const std::string& line) {
            Print("[log] " + line);
            if (options.playPowerCycle)
                PlayPowerCycle(options.hostDir, line);
        };
        window.onLogLineRemoved = [] { Print("[log-remove]"); };
    };
    app.onFirstCommandEnded = [](Win32KelUpgraderDlg& window) {
        // The worker's last step enables the commands again.
        window.ServeUntil([&window] {
            return window.HasEnded() ||
                   (!window.WorkerRunning() && IsWindowEnabled(GetDlgItem(window.Handle(), ControlId::kOk)));
        });
        PostMessageA(window.Handle(), WM_CLOSE, 0, 0);
    };
    if (!app.InitInstance()) {
        std::cerr << "no main window\n";
        return 1;
    }
    Print("[end]");
    return 0;
}
