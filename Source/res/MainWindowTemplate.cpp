#include "res/DialogTemplate.h"

const DialogTemplate& MainWindowTemplate()
{
    static const DialogTemplate t{
        134,
        "JtKzUpgrader",
        300,
        155,
        "MS Shell Dlg",
        8,
        true,
        {
            {ControlId::kUpgrade,
             ControlClass::Button,
             "&Upgrade",
             kStyleDefaultButton | kStyleTabStop,
             {97, 134, 50, 14}},
            {ControlId::kOk, ControlClass::Button, "E&xit", kStyleTabStop | kStyleDisabled, {207, 134, 50, 14}},
            {ControlId::kLog,
             ControlClass::ListBox,
             "",
             kStyleBorder | kStyleVScroll | kStyleNotify | kStyleTabStop,
             {7, 21, 286, 106}},
            {ControlId::kOpen, ControlClass::Button, "&Open...", kStyleTabStop, {42, 134, 50, 14}},
            {kNoControlId, ControlClass::Static, "Version 1.05", kStyleGroup | kStyleRightAligned, {229, 7, 64, 8}},
            {ControlId::kHelp, ControlClass::Button, "&Help", kStyleTabStop, {152, 134, 50, 14}},
        },
        ControlId::kUpgrade,
    };
    return t;
}
