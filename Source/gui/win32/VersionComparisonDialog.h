#pragma once

#include "firmware/VersionInfo.h"

#include <windows.h>

// The version comparison (template 136): the selected image's version beside
// the target's (texts in the code page), and whether to proceed. It compares
// nothing; the user decides. kIdOk for Yes; kIdCancel for No, Escape and the
// close box.
int CompareVersionsDialog(HWND owner, const VersionInfo& file, const VersionInfo& target);
