#pragma once

#include <string_view>
#include <vector>

// Dialog templates as data: what the builder needs to make a window's
// controls, in dialog units. Tab follows the controls' reading order
// (res/ReadingOrder.h), not their order in the table.

// ComboBox: a drop-down list, no edit field. DeviceList: a table of rows
// with a check box each, its caption the column headers separated by tabs.
enum class ControlClass { Button, ListBox, Static, GroupBox, ComboBox, DeviceList };

enum ControlStyle : unsigned {
    kStyleNone = 0,
    kStyleDefaultButton = 1u << 0,
    kStyleDisabled = 1u << 1,
    kStyleTabStop = 1u << 2,
    kStyleRightAligned = 1u << 3,
    kStyleGroup = 1u << 4,
    kStyleBorder = 1u << 5,
    kStyleVScroll = 1u << 6,
    kStyleNotify = 1u << 7,
};

inline constexpr int kNoControlId = -1;

struct DialogRect {
    int x = 0;
    int y = 0;
    int cx = 0;
    int cy = 0;
};

struct ControlTemplate {
    int id = kNoControlId;
    ControlClass cls = ControlClass::Static;
    std::string_view caption;
    unsigned style = kStyleNone;
    DialogRect rect;
};

struct DialogTemplate {
    int id = 0;
    std::string_view caption;
    int cx = 0;
    int cy = 0;
    std::string_view fontFace;
    int pointSize = 8;
    bool minimizeBox = false;
    std::vector<ControlTemplate> controls;
    // The control that has the focus when the window opens.
    int initialFocus = kNoControlId;
};

// Control numbers shared by code and tests.
namespace ControlId {
inline constexpr int kOk = 1;
inline constexpr int kCancel = 2;
inline constexpr int kLog = 1001;
inline constexpr int kUpgrade = 1010;
inline constexpr int kOpen = 1020;
inline constexpr int kHelp = 1022;
inline constexpr int kPortCombo = 1012;
// The bench window's.
inline constexpr int kBenchChooseImage = 1101;
inline constexpr int kBenchImage = 1102;
inline constexpr int kBenchRows = 1103;
inline constexpr int kBenchLines = 1104;
inline constexpr int kBenchSummary = 1105;
inline constexpr int kBenchUpgrade = 1106;
inline constexpr int kBenchStop = 1107;
} // namespace ControlId

// The bench window's table, in the order of its columns.
namespace BenchColumn {
inline constexpr int kDevice = 0;
inline constexpr int kLocation = 1;
inline constexpr int kFamily = 2;
inline constexpr int kVersion = 3;
inline constexpr int kCrc = 4;
inline constexpr int kTimestamp = 5;
inline constexpr int kProgress = 6;
inline constexpr int kState = 7; // last: a power request is its longest text
inline constexpr int kCount = 8;
} // namespace BenchColumn

// Template 134: the main window.
const DialogTemplate& MainWindowTemplate();

// Template 131: the port choice.
const DialogTemplate& PortSelectTemplate();

// Template 140: the bench window, every attached device side by side.
const DialogTemplate& BenchWindowTemplate();
