#pragma once
// The Windows side of the window's menu: two entries below a separator in
// the system menu, the Run value and the viewer opened through the shell.
#include <windows.h>

#include <string>

#include "shell/main_window_win.h"

// System menu commands of our own: below 0xF000, the low four bits free.
inline constexpr UINT BarographCommand = 0x0110;
inline constexpr UINT AutostartCommand = 0x0120;
// Posted, never in the menu: the barograph's drawing has ended.
inline constexpr UINT BarographDrawnCommand = 0x0130;

// The entries, for WindowMenuEntries.
extern const SystemMenuEntries HistoryMenuEntries;

// Where the login entry is: this value of HKCU's Run key.
inline constexpr wchar_t RunKeyPath[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr wchar_t RunValueName[] = L"UsbBarometer";

// One argument as CommandLineToArgvW reads it back.
std::wstring QuotedArgument(const std::wstring& argument);
// The quoted path of the running program and the window's options.
std::wstring AutostartCommandLine();
// The picture's place in the user's temporary folder; "" when unknown.
std::wstring BarographPicturePath();
