#pragma once

#include <windows.h>

#include <string>

// Names a control that shows no label of its own (a list, a drop-down list)
// as screen readers read it: through the system's annotation of the control
// (oleacc's dynamic annotation, which both MSAA and UI Automation's proxies
// of the standard controls take), and where the system does not keep
// annotations (Wine), by answering for the control's accessible object
// itself, with the name and the role of its kind. The name lives as long as
// the control.
void SetAccessibleName(HWND control, const std::string& name);
