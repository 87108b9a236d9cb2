#pragma once

#include <windows.h>

#include <system_error>

// The one place where a failed Win32 call becomes an exception: `call` names
// the function, the code is the thread's last error.
[[noreturn]] void ThrowLastError(const char* call);

// The same for the common dialogs, whose failures have a code of their own
// (CommDlgExtendedError).
[[noreturn]] void ThrowCommonDialogError(const char* call, DWORD code);
