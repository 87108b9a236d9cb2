// The Windows program's window and dialogs' answers played from the command
// line, against the devices a simulated host folder holds (played by the
// Linux zirsim): the first Upgrade command and its upgrade, every log line
// and box printed as it happens, then the end. The runner makes the COM
// ports' links; this program makes the ports and drives appear in Wine.
#include "EndToEndBench.h"
#include "RealFileDialogUi.h"

#include "gui/win32/Win32KelUpgraderDlg.h"
#include "gui/win32/Win32ModalUi.h"
#include "gui/win32/Win32UpgraderApp.h"
#include "host/ScaledHost.h"
#include "host/TextConversion.h"
#include "record/RecordFile.h"
#include "record/UpgradeRecorder.h"
#include "res/DialogTemplate.h"
#include "support/WineEnvironment.h"
// windows.h would rename ModalUi's MessageBox.
#undef MessageBox
#include "ClosingUser.h"
#include "FocusReporter.h"
#include "app/ForwardingModalUi.h"
#include "demo/AnsweringModalUi.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {

const char* const kUsage =
    "usage: win32-scripted-upgrade --host UNIXDIR [--time-scale F] [--port-choice ok|cancel|NAME]\n"
    "                              [--answer yes|no] [--play-power-cycle] [--script-names]\n"
    "                              [--file-dialog] [--close-file UNIXPATH] [--close-in-dialog N]\n"
    "                              [--delete-image-at compare|erase] [--in-box-driver]\n"
    "                              [--close-at-line TEXT] [--print-record] [--keys]\n"
    "Writes a KZ image of version 1.0.6.0 into the scratch folder, mirrors the host\n"
    "folder into Wine and runs the first Upgrade command of the Windows program,\n"
    "answering its dialogs as told (a port NAME: the port of that name, else the first\n"
    "that contains it). --play-power-cycle removes the devices' power (UNIXDIR/power-off)\n"
    "and connects it again when the log asks for it.\n"
    "--script-names puts the image in a folder and file named in three scripts;\n"
    "--file-dialog has it chosen in the real open dialog, by a user outside.\n"
    "The user closes the window once UNIXPATH exists (--close-file), or in the N-th\n"
    "dialog from 0 (--close-in-dialog), and deletes the image when the versions are\n"
    "compared or the old firmware is erased (--delete-image-at). --in-box-driver shows\n"
    "the ports as Windows' in-box USB serial driver names them, beside an FTDI adapter's.\n"
    "--close-at-line closes the window once the log shows TEXT; \"[window-ended] WHERE\"\n"
    "tells at which dialog, or during the command, the window had ended. The program records its\n"
    "upgrades as JtKzUpgrader.exe does; --print-record prints the record at the end,\n"
    "an entry a line after \"[record] \".\n"
    "--keys shows every dialog as the program does, for a user outside to answer by\n"
    "keys, and leaves the window open after the command until that user closes it;\n"
    "\"[command-ended]\" tells when its commands take keys again, and \"[focus] ...\"\n"
    "where the keyboard's focus went.\n";

struct Options {
    std::string hostDir;
    double timeScale = 1.0;
    bool choosePort = true;
    std::optional<std::string> portName;
    bool proceed = true;
    bool playPowerCycle = false;
    bool scriptNames = false;
    bool fileDialog = false;
    std::string closeFile;
    int closeInDialog = -1;
    std::string deleteImageAt;
    bool inBoxDriver = false;
    std::string closeAtLine;
    bool printRecord = false;
    bool keys = false;
};

void ChoosePort(const std::string& choice, Options& o)
{
    o.choosePort = choice != "cancel";
    if (choice != "ok" && choice != "cancel")
        o.portName = choice;
}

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
            ChoosePort(argv[++i], o);
        else if (arg == "--answer" && hasValue)
            o.proceed = std::string(argv[++i]) != "no";
        else if (arg == "--play-power-cycle")
            o.playPowerCycle = true;
        else if (arg == "--script-names")
            o.scriptNames = true;
        else if (arg == "--file-dialog")
            o.fileDialog = true;
        else if (arg == "--close-file" && hasValue)
            o.closeFile = argv[++i];
        else if (arg == "--close-in-dialog" && hasValue)
            o.closeInDialog = std::stoi(argv[++i]);
        else if (arg == "--delete-image-at" && hasValue)
            o.deleteImageAt = argv[++i];
        else if (arg == "--in-box-driver")
            o.inBoxDriver = true;
        else if (arg == "--close-at-line" && hasValue)
            o.closeAtLine = argv[++i];
        else if (arg == "--print-record")
            o.printRecord = true;
        else if (arg == "--keys")
            o.keys = true;
        else
            return false;
    }
    const bool deletion = o.deleteImageAt.empty() || o.deleteImageAt == "compare" || o.deleteImageAt == "erase";
    return !o.hostDir.empty() && o.timeScale > 0 && deletion;
}

// The window's thread and the closing user's both print.
void Print(const std::string& line)
{
    static std::mutex mutex;
    std::lock_guard lock(mutex);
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

// Prints what the user would see; `onDialog` is told of each dialog, by
// its kind ("port", "file", "compare", "box"), before it is answered.
class PrintingUi final : public ForwardingModalUi {
public:
    explicit PrintingUi(ModalUi& inner) : ForwardingModalUi(inner) {}

    std::function<void(const std::string&)> onDialog;

    std::optional<std::size_t> ChoosePort(const std::vector<std::string>& names) override
    {
        std::string line = "[port-choice]";
        for (const std::string& name : names)
            line += " [" + name + "]";
        Print(line);
        Tell("port");
        return Inner().ChoosePort(names);
    }
    std::optional<std::string> ChooseImageFile() override
    {
        Tell("file");
        const auto file = Inner().ChooseImageFile();
        Print("[file-choice] " + file.value_or("(cancelled)"));
        return file;
    }
    int CompareVersions(const VersionInfo& file, const VersionInfo& target) override
    {
        Print("[compare] file " + file.version + " target " + target.version);
        Tell("compare");
        return Inner().CompareVersions(file, target);
    }
    int MessageBox(const std::string& text, const std::optional<std::string>& caption, unsigned style,
                   const WindowPrimitives* owner) override
    {
        std::string flat = text;
        std::replace(flat.begin(), flat.end(), '\n', ' ');
        Print("[box] " + caption.value_or("") + ": " + flat);
        Tell("box");
        return Inner().MessageBox(text, caption, style, owner);
    }

private:
    void Tell(const std::string& kind)
    {
        if (onDialog)
            onDialog(kind);
    }
};

// What the played user does beside answering the dialogs: closing the
// window and deleting the image, as the options say.
class PlayedUser {
public:
    PlayedUser(const Options& options, fs::path image) : m_options(options), m_image(std::move(image)) {}

    void OnWindowCreated(Win32KelUpgraderDlg& window)
    {
        m_window = &window;
        if (!m_options.closeFile.empty())
            m_closing.CloseWhenFileAppears(window.Handle(), DosPathOf(m_options.closeFile));
    }

    // On the window's thread, before the dialog is answered.
    void OnDialog(const std::string& kind)
    {
        // A real dialog runs a message loop of its own, which serves the
        // window's messages: a close the user asked for while the window's
        // thread was busy is taken here, before the command goes on.
        m_window->ServePending();
        if (m_dialogs++ == m_options.closeInDialog)
            m_closing.CloseNow(m_window->Handle(), "closes the window during a dialog (" + kind + ")");
        if (kind == "compare" && m_options.deleteImageAt == "compare")
            DeleteImage();
        TellIfEnded("in the " + kind + " dialog");
    }

    // Once, on the window's thread, where the window was when its close was
    // taken: the soak reads from it whether the command had reached the
    // device, and that the close came while the command went on.
    void TellIfEnded(const std::string& where)
    {
        if (m_window && m_window->HasEnded() && !m_toldEnded) {
            m_toldEnded = true;
            Print("[window-ended] " + where);
        }
    }

    // On the window's thread, while the worker waits for the line to be shown.
    void OnLogLine(const std::string& line)
    {
        if (line == "Erasing old firmware" && m_options.deleteImageAt == "erase")
            DeleteImage();
        // Posted, as the close box's click is: the worker waits for this
        // line's hand-off, which a close taken right here would wait for.
        if (!m_options.closeAtLine.empty() && line == m_options.closeAtLine) {
            Print("[user] closes the window at \"" + line + "\"");
            PostMessageW(m_window->Handle(), WM_CLOSE, 0, 0);
        }
        if (m_options.playPowerCycle)
            PlayPowerCycle(m_options.hostDir, line);
    }

private:
    void DeleteImage()
    {
        std::error_code ec;
        if (fs::remove(m_image, ec))
            Print("[user] deletes the image");
    }

    const Options& m_options;
    const fs::path m_image;
    Win32KelUpgraderDlg* m_window = nullptr;
    int m_dialogs = 0;
    bool m_toldEnded = false;
    ClosingUser m_closing{Print};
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

    EndToEndBench bench(options.hostDir, options.inBoxDriver);

    AnsweringModalUi::Answers answers;
    answers.choosePort = options.choosePort;
    answers.portName = options.portName;
    answers.image = Utf8FromPath(*image);
    answers.proceed = options.proceed;
    AnsweringModalUi answering(answers);
    RealFileDialogUi fileDialog(answering, Utf8FromPath(*image));
    Win32ModalUi dialogs;
    RealFileDialogUi keyedDialogs(dialogs, Utf8FromPath(*image));
    PrintingUi ui(options.keys         ? static_cast<ModalUi&>(keyedDialogs)
                  : options.fileDialog ? static_cast<ModalUi&>(fileDialog)
                                       : answering);
    PlayedUser user(options, *image);
    ui.onDialog = [&user](const std::string& kind) { user.OnDialog(kind); };
    const auto system = MakeSystemHost();
    ScaledHost host(*system, options.timeScale);

    // As JtKzUpgrader.exe keeps it, in the prefix's %LOCALAPPDATA%.
    record::UpgradeRecorder recorder(record::DefaultRecordFolder(), "JtKzUpgrader", "e2e",
                                     [](const std::string& trouble) { Print("[record-trouble] " + trouble); });
    recorder.CloseInterrupted();

    Win32UpgraderApp app(host, ui);
    app.recorder = &recorder;
    app.onWindowCreated = [&user](Win32KelUpgraderDlg& window) {
        user.OnWindowCreated(window);
        window.onLogLineAdded = [&user](const std::string& line) {
            Print("[log] " + line);
            user.OnLogLine(line);
        };
        window.onLogLineRemoved = [] { Print("[log-remove]"); };
    };
    app.onFirstCommandEnded = [&user, &options](Win32KelUpgraderDlg& window) {
        // The worker's last step enables the commands again.
        window.ServeUntil([&window] {
            return window.HasEnded() ||
                   (!window.WorkerRunning() && IsWindowEnabled(GetDlgItem(window.Handle(), ControlId::kOk)));
        });
        user.TellIfEnded("during the command");
        // From here on the window only closes; a user waiting for the device
        // no longer waits on the program.
        Print("[command-ended]");
        if (!options.keys)
            PostMessageA(window.Handle(), WM_CLOSE, 0, 0);
    };
    std::optional<FocusReporter> focus;
    if (options.keys)
        focus.emplace(Print);
    if (!app.InitInstance()) {
        std::cerr << "no main window\n";
        return 1;
    }
    Print("[end]");
    if (options.printRecord) {
        const auto entries = record::UpgradeRecord(record::DefaultRecordFolder()).Entries(error);
        if (!entries) {
            Print("[record-trouble] " + error);
            return 1;
        }
        for (const auto& entry : *entries)
            Print("[record] " + entry.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    }
    return 0;
}
