/*
 * Describes the bench window as data: an image chooser on top, the device list, the lines of the
 * selected device, and a bottom row with the summary and buttons. Upgrade and Stop start disabled,
 * so other code has to enable them.
 */
#include "res/DialogTemplate.h"

const DialogTemplate& BenchWindowTemplate()
{
    // Built once, on the first call. Rectangles are left, top, width, height, and must be kept in
    // step by hand: the lists end at 7 + 506 = 513, as does Close at 463 + 50, leaving 7 of the
    // 520 width as margin.
    static const DialogTemplate t{
        140,
        "JtKzUpgrader Bench",
        520,
        250,
        "MS Shell Dlg",
        8,
        true,
        {
            {ControlId::kBenchChooseImage, ControlClass::Button, "&Choose image\u2026", kStyleTabStop, {7, 7, 70, 14}},
            {ControlId::kBenchImage, ControlClass::Static, "No image chosen.", kStyleNone, {84, 10, 429, 8}},
            {kNoControlId, ControlClass::Static, "Devices:", kStyleNone, {7, 27, 100, 8}},
            {ControlId::kBenchRows,
             ControlClass::DeviceList,
             "Device\tUSB location\tFamily\tVersion\tCRC\tTimestamp\tProgress\tState",
             kStyleBorder | kStyleTabStop,
             {7, 37, 506, 110}},
            {kNoControlId, ControlClass::Static, "Lines of the selected device:", kStyleNone, {7, 152, 200, 8}},
            {ControlId::kBenchLines,
             ControlClass::ListBox,
             "",
             kStyleBorder | kStyleVScroll | kStyleTabStop,
             {7, 162, 506, 58}},
            {ControlId::kBenchSummary, ControlClass::Static, "", kStyleNone, {7, 231, 340, 8}},
            {ControlId::kBenchUpgrade,
             ControlClass::Button,
             "&Upgrade",
             kStyleDefaultButton | kStyleTabStop | kStyleDisabled,
             {353, 228, 50, 14}},
            {ControlId::kBenchStop, ControlClass::Button, "&Stop", kStyleTabStop | kStyleDisabled, {408, 228, 50, 14}},
            {ControlId::kCancel, ControlClass::Button, "C&lose", kStyleTabStop, {463, 228, 50, 14}},
        },
        ControlId::kBenchChooseImage,
    };
    return t;
}
