#pragma once

// Names in three scripts, as UTF-8: Cyrillic, Chinese and accented Latin
// letters, which no single ANSI code page holds, so that any conversion
// through one loses some of them.

// "Прошивка 固件"
inline constexpr const char* kScriptFolder =
    "\xD0\x9F\xD1\x80\xD0\xBE\xD1\x88\xD0\xB8\xD0\xB2\xD0\xBA\xD0\xB0 \xE5\x9B\xBA\xE4\xBB\xB6";
// "Přehled_新.BIN"
inline constexpr const char* kScriptFile = "P\xC5\x99"
                                           "ehled_\xE6\x96\xB0.BIN";
// "ZIR Виртуальный порт (COM5)"
inline constexpr const char* kScriptPortName = "ZIR \xD0\x92\xD0\xB8\xD1\x80\xD1\x82\xD1\x83\xD0\xB0\xD0\xBB\xD1\x8C"
                                               "\xD0\xBD\xD1\x8B\xD0\xB9 \xD0\xBF\xD0\xBE\xD1\x80\xD1\x82 (COM5)";
