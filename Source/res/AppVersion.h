#pragma once

// File and product version of the program; the main window's "Version 1.05"
// label is fixed text of its template and does not follow it.
inline constexpr char kAppVersion[] = "1.0.2";
