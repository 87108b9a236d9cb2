// Each new log line reaches screen readers as a UI Automation notification,
// told here by the stand-in uiautomationcore.dll in System32: once
// per line, with its text, at once for a line that asks the user to act.
#include "gui/win32/Win32BenchWindow.h"
#include "gui/win32/Win32KelUpgraderDlg.h"
// windows.h would rename the fake's MessageBox.
#undef MessageBox
#include "res/DialogTemplate.h"
#include "support/FakeModalUi.h"
#include "support/IdleHost.h"
#include "support/PluggedHost.h"
#include "support/TempDir.h"

#include <fstream>
#include <iterator>
#include <sstream>

#include <gtest/gtest.h>

namespace {

std::vector<std::string> ReadLines(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The stand-in reads the record's name from the environment; Wine's own
// library, or its placeholder, does not.
bool IsStandIn(const std::filesystem::path& library)
{
    std::ifstream in(library, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::wstring name = L"JTKZ_UIA_RECORD";
    return bytes.find(std::string(reinterpret_cast<const char*>(name.data()), name.size() * sizeof(wchar_t))) !=
           std::string::npos;
}

// "0" is said at once, over what is being read; "2" after it.
std::string Told(const std::string& text, bool important, int control = ControlId::kLog)
{
    return std::to_string(control) + "\t0\t" + (important ? "0" : "2") + "\t" + text + "\t" +
           (important ? "JtKzUpgrader.Act" : "JtKzUpgrader.Step");
}

class Announcements : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SetEnvironmentVariableW(L"JTKZ_UIA_RECORD", record.wstring().c_str()));
        // Not loaded here: the program's own load must find it, and a load
        // that took the one planted beside this test writes "planted" to
        // the record.
        wchar_t system[MAX_PATH] = {};
        ASSERT_NE(GetSystemDirectoryW(system, MAX_PATH), 0u);
        ASSERT_TRUE(IsStandIn(std::filesystem::path(system) / L"uiautomationcore.dll"))
            << "the stand-in is not in System32";
    }

    TempDir dir;
    std::filesystem::path record = dir / "told.txt";
};

TEST_F(Announcements, EachLogLineIsToldOnceWithItsTextAndAPowerCycleAsItAsks)
{
    IdleHost host;
    FakeModalUi ui;
    Win32KelUpgraderDlg window(host, ui);
    ASSERT_TRUE(window.Created());
    // The worker's lines of an upgrade through a power cycle, the countdown
    // replacing its own line as the worker does; its counts come at once
    // here, so only the first is said, as a count within 2 s of the last
    // one said is left out.
    window.AppendLog("Erasing old firmware");
    window.AppendLog("Upgrading with NEW.BIN.");
    window.AppendLog("Please remove power from the device.");
    for (const char* tick :
         {"Please remove power from the device for at least 4 seconds.",
          "Please remove power from the device for at least 4 seconds.", "Thank you... Please wait (3)",
          "Thank you... Please wait (2)", "Thank you... Please wait (1)"}) {
        window.AppendLog(tick);
        window.RemoveLastLogLine();
    }
    window.AppendLog("Please connect power to the device again.");
    window.AppendLog("Upgrade successful.");
    window.AppendLog("");

    EXPECT_EQ(ReadLines(record), (std::vector<std::string>{
                                     Told("Erasing old firmware", false),
                                     Told("Upgrading with NEW.BIN.", false),
                                     Told("Please remove power from the device.", true),
                                     Told("Please remove power from the device for at least 4 seconds.", true),
                                     Told("Thank you... Please wait (3)", false),
                                     Told("Please connect power to the device again.", true),
                                     Told("Upgrade successful.", false),
                                 }));
    EXPECT_EQ(window.LogLines(),
              (std::vector<std::string>{"Erasing old firmware", "Upgrading with NEW.BIN.",
                                        "Please remove power from the device.",
                                        "Please connect power to the device again.", "Upgrade successful.", ""}));
}

// The bench's power requests and its summary, from its summary label.
// A request to act is said at once; the bench's other news after what is
// being read.
TEST_F(Announcements, TheBenchTellsARequestAtOnceAndItsEndAfterwards)
{
    PluggedHost host;
    FakeModalUi ui;
    Win32BenchWindow window(host, ui, BenchSessionSettings{});
    ASSERT_TRUE(window.Created());
    const std::string request = "Remove power from ZIR Virtual Port (COM5) at usb1/1-A.";
    const std::string end = "Bench done: 1 succeeded.";
    window.Announce(request, true);
    window.Announce(end, false);
    EXPECT_EQ(ReadLines(record), (std::vector<std::string>{Told(request, true, ControlId::kBenchSummary),
                                                           Told(end, false, ControlId::kBenchSummary)}));
}

} // namespace
