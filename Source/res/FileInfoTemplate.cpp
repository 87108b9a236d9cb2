#include "res/FileInfoTemplate.h"

const DialogTemplate& FileInfoTemplate()
{
    using namespace FileInfoId;
    constexpr auto S = ControlClass::Static;
    constexpr auto G = ControlClass::GroupBox;
    static const DialogTemplate t{
        136,
        "File Info",
        161,
        174,
        "MS Shell Dlg",
        8,
        false,
        {
            {ControlId::kOk, ControlClass::Button, "&Yes", kStyleDefaultButton | kStyleTabStop, {82, 153, 50, 14}},
            {ControlId::kCancel, ControlClass::Button, "&No", kStyleTabStop, {28, 153, 50, 14}},
            {kNoControlId, S, "Version:", kStyleNone, {39, 22, 27, 8}},
            {kNoControlId, G, "Selected File", kStyleNone, {7, 7, 147, 56}},
            {kNoControlId, S, "CRC:", kStyleNone, {48, 34, 18, 8}},
            {kNoControlId, S, "Timestamp:", kStyleNone, {28, 46, 38, 8}},
            {kFileVersion, S, "Unknown", kStyleNone, {70, 22, 76, 8}},
            {kFileCrc, S, "Unknown", kStyleNone, {70, 34, 76, 8}},
            {kFileTimestamp, S, "Unknown", kStyleNone, {70, 46, 76, 8}},
            {kNoControlId, G, "Target", kStyleNone, {7, 69, 147, 56}},
            {kNoControlId, S, "Version:", kStyleNone, {39, 82, 27, 8}},
            {kNoControlId, S, "CRC:", kStyleNone, {48, 94, 18, 8}},
            {kNoControlId, S, "Timestamp:", kStyleNone, {28, 106, 38, 8}},
            {kTargetVersion, S, "Unknown", kStyleNone, {70, 82, 76, 8}},
            {kTargetCrc, S, "Unknown", kStyleNone, {70, 94, 76, 8}},
            {kTargetTimestamp, S, "Unknown", kStyleNone, {70, 106, 76, 8}},
            {kNoControlId, S, "Do you want to proceed?", kStyleNone, {39, 134, 82, 8}},
        },
        ControlId::kOk,
    };
    return t;
}
