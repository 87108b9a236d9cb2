// The resources the program carries (this test program links the same ones):
// the icon at three sizes, the version information and the manifest, read
// where Windows reads them.
#include "gui/win32/ProgramResourceIds.h"
#include "res/AppVersion.h"

#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

namespace {

#pragma pack(push, 2)
// Packed to 2 bytes an entry takes 14 bytes: four BYTEs, two WORDs, a DWORD and a WORD. Default
// alignment would pad it to 16, and entries[1] would then start two bytes too late.
struct GroupIconEntry {
    BYTE width;
    BYTE height;
    BYTE colours;
    BYTE reserved;
    WORD planes;
    WORD bitCount;
    DWORD bytes;
    WORD id;
};
// Six bytes, with the entries following directly, which is why header + 1 is the address of the
// first one.
struct GroupIconHeader {
    WORD reserved;
    WORD type;
    WORD count;
};
#pragma pack(pop)

// Gives a view straight into the loaded module, without a copy, so there is nothing to free and it
// holds as long as the module is loaded. A resource that is not found gives an empty view.
std::string_view Resource(LPCSTR name, LPCSTR type)
{
    HMODULE self = GetModuleHandleA(nullptr);
    HRSRC found = FindResourceA(self, name, type);
    if (!found)
        return {};
    return {static_cast<const char*>(LockResource(LoadResource(self, found))), SizeofResource(self, found)};
}

TEST(ProgramResources, TheIconHas16_32And48PixelImagesOf32Bits)
{
    const std::string_view group =
        Resource(MAKEINTRESOURCEA(JTKZ_PROGRAM_ICON), MAKEINTRESOURCEA(14) /* RT_GROUP_ICON */);
    // An assertion that stops the test, because the header is read through the pointer right after
    // it.
    ASSERT_GE(group.size(), sizeof(GroupIconHeader));
    const auto* header = reinterpret_cast<const GroupIconHeader*>(group.data());
    // Ties count to the real size before the loop trusts it: three images need 6 + 3 * 14 = 48
    // bytes.
    ASSERT_EQ(group.size(), sizeof(GroupIconHeader) + header->count * sizeof(GroupIconEntry));
    const auto* entries = reinterpret_cast<const GroupIconEntry*>(header + 1);
    // A set, so the order of the images in the resource does not matter.
    std::set<int> sizes;
    for (WORD i = 0; i < header->count; ++i) {
        EXPECT_EQ(entries[i].bitCount, 32);
        EXPECT_EQ(entries[i].width, entries[i].height);
        sizes.insert(entries[i].width);
    }
    EXPECT_EQ(sizes, (std::set<int>{16, 32, 48}));

    // The entries above only describe the images; here Windows loads each size and the resulting
    // bitmap is measured.
    for (int size : {16, 32, 48}) {
        auto icon = static_cast<HICON>(
            LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(JTKZ_PROGRAM_ICON), IMAGE_ICON, size, size, 0));
        ASSERT_NE(icon, nullptr) << size;
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(icon, &info));
        BITMAP colour{};
        GetObjectA(info.hbmColor, sizeof colour, &colour);
        EXPECT_EQ(colour.bmWidth, size);
        EXPECT_EQ(colour.bmHeight, size);
        EXPECT_EQ(colour.bmBitsPixel, 32);
        // GetIconInfo creates both bitmaps for the caller, and the icon was loaded without
        // LR_SHARED, so all three have to be released here.
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        DestroyIcon(icon);
    }
}

// Looks up one named string in a version block and returns a copy, or an empty string if the block
// has no such name.
std::string VersionString(const std::vector<char>& block, const char* name)
{
    char* value = nullptr;
    UINT length = 0;
    // The key is the language and the code page in hex: 0800, then 04e4, which is 1252. It has to
    // match the Translation pair checked in the test below.
    const std::string path = std::string("\\StringFileInfo\\080004e4\\") + name;
    if (!VerQueryValueA(block.data(), path.c_str(), reinterpret_cast<void**>(&value), &length) || !value)
        return {};
    // The length counts the closing null: "JtKzUpgrader.exe" has 16 characters and reports 17. The
    // test for zero keeps the unsigned subtraction from wrapping.
    return std::string(value, length > 0 ? length - 1 : 0);
}

TEST(ProgramResources, TheVersionInformationNamesTheProgramAndTheProjectsVersion)
{
    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    const DWORD size = GetFileVersionInfoSizeA(self, nullptr);
    ASSERT_GT(size, 0u);
    // VerQueryValueA returns pointers into this block, so it must stay alive and unresized while
    // fixed and translation are in use.
    std::vector<char> block(size);
    ASSERT_TRUE(GetFileVersionInfoA(self, 0, size, block.data()));

    EXPECT_EQ(VersionString(block, "FileDescription"), "JtKzUpgrader");
    EXPECT_EQ(VersionString(block, "ProductName"), "JtKzUpgrader");
    EXPECT_EQ(VersionString(block, "InternalName"), "JtKzUpgrader.exe");
    EXPECT_EQ(VersionString(block, "OriginalFilename"), "JtKzUpgrader.exe");
    EXPECT_EQ(VersionString(block, "FileVersion"), kAppVersion);
    EXPECT_EQ(VersionString(block, "ProductVersion"), kAppVersion);

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    char numbers[32] = {};
    // Each DWORD holds two numbers, the earlier one in its high word: 0x00010002 and 0x00030000
    // give "1.2.3". The fourth number is left out.
    std::snprintf(numbers, sizeof numbers, "%u.%u.%u", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
                  HIWORD(fixed->dwFileVersionLS));
    EXPECT_STREQ(numbers, kAppVersion);
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

    WORD* translation = nullptr;
    ASSERT_TRUE(
        VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length));
    // The length is in bytes, so 4 covers the two WORDs read next, the language and the code page.
    ASSERT_GE(length, 4u);
    EXPECT_EQ(translation[0], 0x0800);
    EXPECT_EQ(translation[1], 1252);
}

// Text is UTF-8 throughout the program; a narrow call left anywhere reads
// it so too (Windows 10 1903 and later).
TEST(ProgramResources, TheManifestMakesUtf8TheCodePageOfNarrowCalls)
{
    // Number 1 is the manifest Windows applies to an executable when it starts the process.
    const std::string manifest(Resource(MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24) /* RT_MANIFEST */));
    EXPECT_NE(manifest.find(R"(<activeCodePage xmlns="http://schemas.microsoft.com/SMI/2019/WindowsSettings">)"
                            "UTF-8</activeCodePage>"),
              std::string::npos);
}

TEST(ProgramResources, TheManifestAsksForCommonControls6AndPerMonitorDpi)
{
    const std::string manifest(Resource(MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24) /* RT_MANIFEST */));
    // A missing manifest comes back as an empty string, so this stops the test with a clear cause
    // before the searches.
    ASSERT_FALSE(manifest.empty());
    EXPECT_NE(manifest.find(R"(name="Microsoft.Windows.Common-Controls" version="6.0.0.0")"), std::string::npos);
    EXPECT_NE(manifest.find(">true/pm</dpiAware>"), std::string::npos);
    EXPECT_NE(manifest.find(">PerMonitorV2,PerMonitor</dpiAwareness>"), std::string::npos);

    // The loader took it: the dialogs' buttons are those of version 6 of
    // the controls, which alone measure their ideal size.
    HWND button = CreateWindowExA(0, "Button", "&Upgrade", WS_POPUP | BS_PUSHBUTTON, 0, 0, 80, 24, nullptr, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(button, nullptr);
    // Starts at zero: a button that does not know the message returns 0 and leaves the size alone,
    // so both checks below would fail.
    SIZE ideal{};
    EXPECT_TRUE(SendMessageA(button, BCM_GETIDEALSIZE, 0, reinterpret_cast<LPARAM>(&ideal)));
    EXPECT_GT(ideal.cx, 0);
    DestroyWindow(button);
}

} // namespace
