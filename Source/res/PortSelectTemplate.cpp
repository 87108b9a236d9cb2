#include "res/DialogTemplate.h"

const DialogTemplate& PortSelectTemplate()
{
    static const DialogTemplate t{
        131,
        "JtKzUpgrader",
        256,
        46,
        "MS Shell Dlg",
        8,
        false,
        {
            {ControlId::kOk,
             ControlClass::Button,
             "OK",
             kStyleDefaultButton | kStyleTabStop | kStyleDisabled,
             {133, 25, 50, 14}},
            {ControlId::kCancel, ControlClass::Button, "&Cancel", kStyleTabStop, {73, 25, 50, 14}},
            {ControlId::kPortCombo, ControlClass::ComboBox, "", kStyleVScroll | kStyleTabStop, {7, 7, 242, 126}},
        },
        // The port first, so that the user hears which one is offered.
        ControlId::kPortCombo,
    };
    return t;
}
