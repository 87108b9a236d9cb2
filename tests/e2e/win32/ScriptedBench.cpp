// The Windows bench window against the devices a simulated host folder
// holds (played by the Linux zirsim), its copies being the real console
// program: a played user reads the window as it shows itself, chooses the
// image, upgrades every checked row, cycles a device's power when the bench
// asks for it, and closes the window once the bench is done. Every change
// of a row, of the bench's lines and of the summary is printed as it is
// shown, then the record of upgrades (history --json).
#include "EndToEndBench.h"

#include "benchwindow/BenchSession.h"
#include "gui/win32/Win32BenchWindow.h"
#include "gui/win32/Win32UpgraderApp.h"
#include "host/DeviceHost.h"
#include "host/ScaledHost.h"
#include "host/TextConversion.h"
#include "host/WideText.h"
#include "res/DialogTemplate.h"
#include "support/WineEnvironment.h"
// windows.h would rename ModalUi's MessageBox.
#undef MessageBox
#include "app/ForwardingModalUi.h"
#include "demo/AnsweringModalUi.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* const kUsage = "usage: win32-scripted-bench --host UNIXDIR --time-scale F --cli UNIXPATH --devices N\n"
                           "                            [--drive-of NAME=LETTER]... [--give-up SECONDS]\n"
                           "Writes a KZ image of version 1.0.6.0 into the scratch folder, mirrors the host\n"
                           "folder into Wine and opens the bench window, whose copies are the console program\n"
                           "at UNIXPATH with their waits scaled by F. Once N rows show their versions, the user\n"
                           "chooses the image and presses Upgrade (Yes to its question). A request to remove a\n"
                           "device's power creates UNIXDIR/power-off-LETTER, the letter of the device the\n"
                           "request names (--drive-of, or the drive it names); a request to connect it again\n"
                           "removes it. Once the bench is done, the window is closed. Printed as shown:\n"
                           "\"[row] DEVICE | STATE\", \"[bench] LINE\", \"[summary] TEXT\", \"[box] CAPTION: TEXT\",\n"
                           "\"[power] off|on LETTER\"; at the end \"[final] DEVICE | LOCATION | VERSION | STATE\" and\n"
                           "\"[lines] DEVICE | LINE\" for each row, \"[end]\", then the record between \"[history]\"\n"
                           "and \"[history ended N]\". --give-up closes the window after SECONDS (default 200).\n";

struct Options {
    std::string hostDir;
    std::string timeScale;
    std::string cli;
    std::size_t devices = 0;
    std::map<std::string, char> driveOf;
    int giveUpSeconds = 200;
};

bool Parse(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            return false;
        const std::string value = argv[++i];
        if (arg == "--host")
            o.hostDir = value;
        else if (arg == "--time-scale")
            o.timeScale = value;
        else if (arg == "--cli")
            o.cli = value;
        else if (arg == "--devices")
            o.devices = static_cast<std::size_t>(std::stoul(value));
        else if (arg == "--give-up")
            o.giveUpSeconds = std::stoi(value);
        else if (arg == "--drive-of" && value.size() > 2 && value[value.size() - 2] == '=')
            o.driveOf[value.substr(0, value.size() - 2)] = value.back();
        else
            return false;
    }
    return !o.hostDir.empty() && !o.timeScale.empty() && std::stod(o.timeScale) > 0 && !o.cli.empty() && o.devices > 0;
}

void Print(const std::string& line)
{
    std::cout << line << std::endl;
}

std::string Flat(std::string text)
{
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

// The boxes the user answers, as they see them.
class PrintingUi final : public ForwardingModalUi {
public:
    using ForwardingModalUi::ForwardingModalUi;

    std::optional<std::string> ChooseImageFile() override
    {
        const auto file = Inner().ChooseImageFile();
        Print("[file-choice] " + file.value_or("(cancelled)"));
        return file;
    }
    int MessageBox(const std::string& text, const std::optional<std::string>& caption, unsigned style,
                   const WindowPrimitives* owner) override
    {
        Print("[box] " + caption.value_or("") + ": " + Flat(text));
        return Inner().MessageBox(text, caption, style, owner);
    }
};

std::string TextOf(HWND window)
{
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return Utf8(text);
}

// The device a request names: "Remove power from NAME at PLACE.", "Connect
// power to NAME again." (with " at PLACE" where its place is known).
std::optional<std::string> Named(const std::string& text, const std::string& before)
{
    const auto start = text.find(before);
    if (start == std::string::npos)
        return std::nullopt;
    std::string name = text.substr(start + before.size());
    for (const char* end : {" at ", " again.", "."})
        if (const auto at = name.find(end); at != std::string::npos)
            name.erase(at);
    return name;
}

// What a user at the bench does, reading the window every 20 ms on its
// thread, as a person reads the screen: no part of the window's insides.
class BenchUser {
public:
    explicit BenchUser(const Options& options)
        : m_options(options), m_giveUp(std::chrono::steady_clock::now() + std::chrono::seconds(options.giveUpSeconds))
    {
    }

    void Watch(Win32BenchWindow& window)
    {
        m_window = window.Handle();
        s_user = this;
        SetTimer(m_window, 1, 20, [](HWND, UINT, UINT_PTR, DWORD) { s_user->Look(); });
    }

    bool Done() const { return m_phase == Phase::Closed; }

private:
    enum class Phase { Listing, Choosing, Upgrading, Closed };

    HWND Item(int id) const { return GetDlgItem(m_window, id); }
    HWND Rows() const { return Item(ControlId::kBenchRows); }
    std::size_t RowCount() const { return static_cast<std::size_t>(SendMessageW(Rows(), LVM_GETITEMCOUNT, 0, 0)); }

    std::string Cell(std::size_t row, int column) const
    {
        wchar_t text[1024] = {};
        LVITEMW item{};
        item.iSubItem = column;
        item.pszText = text;
        item.cchTextMax = 1024;
        const LRESULT n = SendMessageW(Rows(), LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
        return Utf8(std::wstring(text, static_cast<std::size_t>(n)));
    }

    std::vector<std::string> ListedLines() const
    {
        const HWND list = Item(ControlId::kBenchLines);
        std::vector<std::string> lines;
        const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            std::wstring line(static_cast<std::size_t>(SendMessageW(list, LB_GETTEXTLEN, i, 0)) + 1, L'\0');
            line.resize(static_cast<std::size_t>(
                SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(line.data()))));
            lines.push_back(Utf8(line));
        }
        return lines;
    }

    // A click, as the button takes it from the mouse.
    void Press(int id) const { PostMessageW(Item(id), BM_CLICK, 0, 0); }

    void Select(std::size_t row) const
    {
        LVITEMW state{};
        state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        state.state = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageW(Rows(), LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&state));
    }

    void Look()
    {
        if (m_phase == Phase::Closed || m_looking)
            return;
        // A box the window opens serves this timer too.
        m_looking = true;
        TellChanges();
        Act();
        m_looking = false;
    }

    void TellChanges()
    {
        const std::size_t rows = RowCount();
        m_rowsShown.resize(rows);
        for (std::size_t row = 0; row < rows; ++row) {
            const std::string shown = Cell(row, BenchColumn::kDevice) + " | " + Cell(row, BenchColumn::kState);
            if (shown != m_rowsShown[row]) {
                m_rowsShown[row] = shown;
                Print("[row] " + shown);
                PlayPower(Cell(row, BenchColumn::kDevice), Cell(row, BenchColumn::kState));
            }
        }
        // Nothing is selected until the end: the list shows the bench's lines.
        const std::vector<std::string> lines = ListedLines();
        for (std::size_t i = m_benchLinesShown; i < lines.size(); ++i) {
            Print("[bench] " + lines[i]);
            PlayPower({}, lines[i]);
        }
        m_benchLinesShown = std::max(m_benchLinesShown, lines.size());
        const std::string summary = TextOf(Item(ControlId::kBenchSummary));
        if (summary != m_summary) {
            m_summary = summary;
            Print("[summary] " + summary);
        }
    }

    void Act()
    {
        if (std::chrono::steady_clock::now() > m_giveUp && m_phase != Phase::Closed) {
            Print("[user] gives up waiting and closes the window");
            Close();
            return;
        }
        switch (m_phase) {
        case Phase::Listing:
            if (RowCount() == m_options.devices && AllVersionsShown()) {
                m_phase = Phase::Choosing;
                Press(ControlId::kBenchChooseImage);
            }
            break;
        case Phase::Choosing:
            if (IsWindowEnabled(Item(ControlId::kBenchUpgrade))) {
                m_phase = Phase::Upgrading;
                Press(ControlId::kBenchUpgrade);
            }
            break;
        case Phase::Upgrading:
            if (m_summary.starts_with("Bench done:")) {
                TellTheEnd();
                Close();
            }
            break;
        case Phase::Closed:
            break;
        }
    }

    bool AllVersionsShown() const
    {
        for (std::size_t row = 0; row < RowCount(); ++row) {
            const std::string version = Cell(row, BenchColumn::kVersion);
            if (version.empty() || version == "unknown")
                return false;
        }
        return true;
    }

    void TellTheEnd()
    {
        for (std::size_t row = 0; row < RowCount(); ++row) {
            const std::string device = Cell(row, BenchColumn::kDevice);
            Print("[final] " + device + " | " + Cell(row, BenchColumn::kLocation) + " | " +
                  Cell(row, BenchColumn::kVersion) + " | " + Cell(row, BenchColumn::kState));
            Select(row);
            for (const std::string& line : ListedLines())
                Print("[lines] " + device + " | " + line);
        }
    }

    void Close()
    {
        m_phase = Phase::Closed;
        KillTimer(m_window, 1);
        PostMessageW(m_window, WM_CLOSE, 0, 0);
    }

    // The device's power switch: a request in a row names the device, one
    // in the bench's lines the drive that asks.
    void PlayPower(const std::string& device, const std::string& text)
    {
        const bool off = text.find("Remove power from ") != std::string::npos ||
                         text.find("Please remove power from the device") != std::string::npos;
        const bool on = text.find("Connect power to ") != std::string::npos ||
                        text.find("Please connect power to the device again.") != std::string::npos;
        if (!off && !on)
            return;
        std::optional<char> letter;
        const std::optional<std::string> named =
            off ? Named(text, "Remove power from ") : Named(text, "Connect power to ");
        const std::string who = named ? *named : device;
        if (const auto known = m_options.driveOf.find(who); known != m_options.driveOf.end())
            letter = known->second;
        else if (text.size() > 3 && text[1] == ':' && text[2] == '\\')
            letter = text[0];
        if (!letter) {
            Print("[user] cannot tell whose power to cycle: " + text);
            return;
        }
        const fs::path marker = DosPathOf(m_options.hostDir) / ("power-off-" + std::string(1, *letter));
        std::error_code ec;
        if (off && !fs::exists(marker, ec)) {
            std::ofstream touch(marker);
            Print(std::string("[power] off ") + *letter);
        } else if (on && fs::exists(marker, ec)) {
            fs::remove(marker, ec);
            Print(std::string("[power] on ") + *letter);
        }
    }

    static inline BenchUser* s_user = nullptr;

    const Options& m_options;
    const std::chrono::steady_clock::time_point m_giveUp;
    HWND m_window = nullptr;
    Phase m_phase = Phase::Listing;
    bool m_looking = false;
    std::vector<std::string> m_rowsShown;
    std::size_t m_benchLinesShown = 0;
    std::string m_summary;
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
    const std::optional<fs::path> image = EndToEndBench::WriteNewImage(error);
    if (!image) {
        std::cerr << error << "\n";
        return 1;
    }
    EndToEndBench bench(options.hostDir);
    // The console program's switch for tests (see CliHostWindows.cpp); every
    // copy the bench starts inherits it.
    _putenv_s("JTKZ_CLI_TEST_TIME_SCALE", options.timeScale.c_str());

    AnsweringModalUi::Answers answers;
    answers.image = Utf8FromPath(*image);
    AnsweringModalUi answering(answers);
    PrintingUi ui(answering);
    const auto system = MakeSystemHost();
    ScaledHost host(*system, std::stod(options.timeScale));

    BenchUser user(options);
    Win32UpgraderApp app(host, ui);
    app.onBenchCreated = [&user](Win32BenchWindow& window) { user.Watch(window); };
    BenchSessionSettings settings;
    settings.program = Utf8FromPath(DosPathOf(options.cli));
    if (!app.RunBench(std::move(settings))) {
        std::cerr << "no bench window\n";
        return 1;
    }
    Print("[end]");
    Print("[history]");
    const int listed = EndToEndBench::RunConsoleProgram(options.cli, {"history", "--json"});
    Print("[history ended " + std::to_string(listed) + "]");
    return user.Done() ? 0 : 1;
}
