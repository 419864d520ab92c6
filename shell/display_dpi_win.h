#pragma once
// The display's DPI as the window sees it. The entry points that tell it
// per window came with Windows 10; they are looked up by name, and the
// system's DPI stands in where they are missing.
#include <windows.h>

#include "shell/window_layout.h"

inline constexpr int StandardDpi = LayoutDpi;
// A DPI outside these is a wrong answer, not a display.
inline constexpr UINT LeastPlausibleDpi = 48;
inline constexpr UINT MostPlausibleDpi = 960;

// The DPI of the primary display the program started on.
int SystemDpi();
// The DPI of the display the window is on.
int DpiOfWindow(HWND window);
// The outer rectangle of a client rectangle, with the frame drawn at dpi.
void AdjustWindowRectForDpi(RECT& rect, DWORD style, int dpi);
// A layout length at dpi: exact for the whole and half steps.
inline int ScaledForDpi(int length, int dpi) { return MulDiv(length, dpi, StandardDpi); }
