#pragma once
// The Windows side of the window's menu: two entries below a separator in
// the system menu, the Run value and the viewer opened through the shell.
#include <windows.h>

#include <string>
#include <vector>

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

// The running program's path followed by the window's options; the path is
// empty when it cannot be had.
std::vector<std::wstring> AutostartArguments();
// Why the arguments cannot go into the Run value: a control character
// (U+0001-U+001F), which no Windows path holds; "" when they can.
std::wstring RunValueRefusal(const std::vector<std::wstring>& arguments);
// The quoted path of the running program and the window's options.
std::wstring AutostartCommandLine(const std::vector<std::wstring>& arguments);
// The system's words for an error code, in the window's language when the
// system has them.
std::wstring SystemErrorWords(DWORD error);
// The picture's place in the user's temporary folder; "" when unknown.
std::wstring BarographPicturePath();
