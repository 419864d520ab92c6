#pragma once
// UsbBarometerCliw.exe: the reader started with no console window, for the
// log-on entry. Its arguments go to the reader that lies next to it; with
// none it starts nothing and returns 2 (ExitUsage).
#include <windows.h>

#include <string>
#include <vector>

// The reader's and the launcher's file names in this build; the 32-bit ones
// carry "-x86", as in the download.
extern const wchar_t ReaderFileName[];
extern const wchar_t LauncherFileName[];

// What the launcher returns when it cannot start the reader at all; the
// reader's own codes are 0 to 5.
inline constexpr DWORD LauncherCannotStart = 127;

// The HKCU Run value of unattended logging, beside the window's "UsbBarometer".
inline constexpr wchar_t LogRunValueName[] = L"UsbBarometerLog";

// The file name in the folder of the path: "C:\a\b.exe" with "c.exe" gives
// "C:\a\c.exe". "" when the path has no folder.
std::wstring BesideFile(const std::wstring& path, const wchar_t* name);

// The full path of the running program; "" when unknown.
std::wstring OwnProgramPath();

// Starts the program with the arguments with no console window, handing on
// the launcher's standard handles where it has any, waits for it and returns
// its exit code; LauncherCannotStart when it cannot be started.
DWORD RunWithoutWindow(const std::wstring& program, const std::vector<std::wstring>& arguments);
