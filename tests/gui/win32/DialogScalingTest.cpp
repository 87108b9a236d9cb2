// Every window and dialog whole at 100 %, 150 % and 200 % (96, 144 and 192
// DPI): each control inside its dialog's client area, its words within its
// width. Wine takes the system's DPI from the prefix's registry as a process
// starts, so each scale runs in a copy of this program started after the
// value was written. Given JTKZ_SCALING_SHOTS (a Unix folder), the copies
// also leave a picture of each window there, NAME-DPI.png: from the
// clone's top,
//   JTKZ_SCALING_SHOTS=$PWD/docs/scaling tests/wine/wine-run --xvfb
//   build/windows/tests/gui/win32/win32_scaling_tests.exe
// makes docs/scaling/*.png again.
// First: it keeps windows.h from renaming ModalUi::MessageBox.
#include "gui/win32/Win32ModalUi.h"

#include "DialogDriver.h"
#include "OwnerWindowFixture.h"
#include "ScreenPng.h"

#include "app/ModalUi.h"
#include "gui/win32/Win32BenchWindow.h"
#include "gui/win32/Win32KelUpgraderDlg.h"
#include "host/WideText.h"
#include "res/DialogTemplate.h"
#include "support/FakeModalUi.h"
#include "support/IdleHost.h"
#include "support/PluggedHost.h"
#include "support/WineEnvironment.h"

#include <chrono>
#include <filesystem>
#include <optional>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

constexpr wchar_t kChildVariable[] = L"JTKZ_SCALING_DPI";

// The DPI this copy was started to check; none in the first copy.
std::optional<UINT> ChildDpi()
{
    wchar_t value[16] = {};
    if (!GetEnvironmentVariableW(kChildVariable, value, 16))
        return std::nullopt;
    return static_cast<UINT>(_wtoi(value));
}

std::optional<std::filesystem::path> ShotsFolder()
{
    wchar_t value[MAX_PATH] = {};
    if (!GetEnvironmentVariableW(L"JTKZ_SCALING_SHOTS", value, MAX_PATH))
        return std::nullopt;
    return DosPathOf(Utf8(value));
}

// The control's words as drawn: a mnemonic's ampersand takes no room.
std::wstring DrawnText(HWND control)
{
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
    std::wstring drawn;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'&' && i + 1 < text.size())
            ++i;
        drawn += text[i];
    }
    return drawn;
}

// What of `window` does not show whole: a control reaching out of the
// client area, words wider (or, wrapped, taller) than their control.
std::vector<std::string> Clipped(HWND window)
{
    std::vector<std::string> clipped;
    RECT client{};
    GetClientRect(window, &client);
    for (HWND child : Children(window)) {
        if (!IsWindowVisible(child) || GetParent(child) != window)
            continue;
        const std::string what =
            ClassOf(child) + " " + std::to_string(GetDlgCtrlID(child)) + " \"" + TextOf(child) + "\"";
        RECT r{};
        GetWindowRect(child, &r);
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
        if (r.left < client.left || r.top < client.top || r.right > client.right || r.bottom > client.bottom)
            clipped.push_back(what + " reaches out of the window");
        const std::wstring text = DrawnText(child);
        const std::string kind = ClassOf(child);
        const LONG style = GetWindowLongW(child, GWL_STYLE);
        if (text.empty() || (kind != "Button" && kind != "Static") ||
            (kind == "Static" && (style & SS_TYPEMASK) == SS_ICON))
            continue;
        RECT inside{};
        GetClientRect(child, &inside);
        const HDC dc = GetDC(child);
        const HGDIOBJ before = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(child, WM_GETFONT, 0, 0)));
        const bool button = kind == "Button" && (style & BS_TYPEMASK) != BS_GROUPBOX;
        if (button) {
            // A push button's frame and focus rectangle take an edge a side.
            SIZE size{};
            GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
            const LONG room = inside.right - 4 * GetSystemMetrics(SM_CXEDGE);
            if (size.cx > room)
                clipped.push_back(what + " needs " + std::to_string(size.cx) + " px of " + std::to_string(room));
        } else {
            RECT need{0, 0, inside.right, 0};
            DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &need,
                      DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS);
            if (need.right > inside.right || (kind == "Static" && need.bottom > inside.bottom))
                clipped.push_back(what + " needs " + std::to_string(need.right) + " x " + std::to_string(need.bottom) +
                                  " px of " + std::to_string(inside.right) + " x " + std::to_string(inside.bottom));
        }
        SelectObject(dc, before);
        ReleaseDC(child, dc);
    }
    return clipped;
}

// The window as the screen shows it, frame and all, as a PNG.
bool SavePng(HWND window, const std::filesystem::path& file)
{
    RECT r{};
    GetWindowRect(window, &r);
    return SaveScreenPng(r, file);
}

// Checks `window`, drawn, and leaves its picture when asked.
void ExpectWhole(HWND window, const char* name)
{
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
    for (const std::string& c : Clipped(window))
        ADD_FAILURE() << name << " at " << *ChildDpi() << " DPI: " << c;
    if (const auto folder = ShotsFolder()) {
        // What the display still has queued is drawn before it is read.
        const auto start = std::chrono::steady_clock::now();
        MSG message;
        while (std::chrono::steady_clock::now() - start < 300ms)
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
        const std::filesystem::path file = *folder / (std::string(name) + "-" + std::to_string(*ChildDpi()) + ".png");
        EXPECT_TRUE(SavePng(window, file)) << file.string();
    }
}

// In a copy started for one DPI: each window at that DPI.
class AtThisDpi : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!ChildDpi())
            GTEST_SKIP() << "runs in the copies started for each DPI";
        ASSERT_EQ(GetDpiForSystem(), *ChildDpi()) << "Wine did not take the prefix's DPI";
    }
};

TEST_F(AtThisDpi, MainWindow)
{
    IdleHost host;
    FakeModalUi ui;
    Win32KelUpgraderDlg window(host, ui);
    ASSERT_TRUE(window.Created());
    SetWindowPos(window.Handle(), nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ShowWindow(window.Handle(), SW_SHOW);
    for (const char* line : {"Resetting target.", "ZIRBootload found at E:\\", "Erasing old firmware",
                             "Upgrading with KZ_2_1_0_7.BIN.", "Please remove power from the device.",
                             "Please connect power to the device again.", "Upgrade successful.", ""})
        window.AppendLog(line);
    ExpectWhole(window.Handle(), "main-window");
}

TEST_F(AtThisDpi, PortChoice)
{
    DialogDriver driver({[](HWND dialog) {
        ExpectWhole(dialog, "port-choice");
        PressKey(dialog, VK_ESCAPE);
    }});
    OwnerWindowFixture main("JtKzUpgrader");
    Win32ModalUi ui;
    ui.ChoosePort({"ZIR Virtual Port (COM5)", "ZIR Virtual Port (COM12)"});
    EXPECT_EQ(driver.StepsRun(), 1u);
}

TEST_F(AtThisDpi, VersionComparison)
{
    DialogDriver driver({[](HWND dialog) {
        ExpectWhole(dialog, "file-info");
        PressKey(dialog, VK_ESCAPE);
    }});
    OwnerWindowFixture main("JtKzUpgrader");
    Win32ModalUi ui;
    // The longest each label takes: a version of four numbers, a CRC and a
    // build time as the information block holds them.
    ui.CompareVersions({"12.345.678.901", "0xFFFFFFFF", "Dec 31 2099 23:59:59"},
                       {"12.345.678.900", "0xFFFFFFFE", "Dec 31 2099 23:59:58"});
    EXPECT_EQ(driver.StepsRun(), 1u);
}

TEST_F(AtThisDpi, MessageBox)
{
    DialogDriver driver({[](HWND box) {
        ExpectWhole(box, "message-box");
        PressKey(box, VK_RETURN);
    }});
    OwnerWindowFixture main("JtKzUpgrader");
    Win32ModalUi ui;
    ui.MessageBox("Error: Selected file does not appear to be a valid KZ/JT firmware file.", "JtKzUpgrader Error",
                  MB_ICONERROR, &main);
    EXPECT_EQ(driver.StepsRun(), 1u);
}

TEST_F(AtThisDpi, BenchWindow)
{
    PluggedHost host;
    FakeModalUi ui;
    Win32BenchWindow window(host, ui, BenchSessionSettings{});
    ASSERT_TRUE(window.Created());
    SetWindowPos(window.Handle(), nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ShowWindow(window.Handle(), SW_SHOW);
    ExpectWhole(window.Handle(), "bench-window");
}

// The first copy: writes each DPI where Wine reads it and starts a copy of
// this program for it, which runs the tests above.
class Scaling : public ::testing::TestWithParam<UINT> {};

TEST_P(Scaling, EveryWindowIsWhole)
{
    if (ChildDpi())
        GTEST_SKIP() << "a copy for one DPI";
    const UINT dpi = GetParam();
    HKEY desktop = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                              &desktop, nullptr),
              ERROR_SUCCESS);
    const DWORD value = dpi;
    const LSTATUS written =
        RegSetValueExW(desktop, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(desktop);
    ASSERT_EQ(written, ERROR_SUCCESS);

    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(self) + L"\" --gtest_filter=AtThisDpi.*";
    ASSERT_TRUE(SetEnvironmentVariableW(kChildVariable, std::to_wstring(dpi).c_str()));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const BOOL started =
        CreateProcessW(self, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process);
    SetEnvironmentVariableW(kChildVariable, nullptr);
    ASSERT_TRUE(started);
    // Generous: a machine running every suite side by side starts a Wine
    // process slowly; wine-run ends a hung run long before.
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 200000), WAIT_OBJECT_0);
    DWORD status = 1;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    EXPECT_EQ(status, 0u) << "some window is not whole at " << dpi << " DPI (its copy said which above)";
}

INSTANTIATE_TEST_SUITE_P(Dpis, Scaling, ::testing::Values(96u, 144u, 192u),
                         [](const auto& info) { return std::to_string(info.param) + "Dpi"; });

} // namespace
