#pragma once
// A balloon notification on Windows: an icon in the notification area,
// added only for the moment, with the balloon over it. The icon goes again
// by itself after a while.
#include <windows.h>

inline constexpr UINT BalloonShownMs = 30000;

// Shows the balloon from the window's icon; false when the notification
// area refused it (no shell running, say). A balloon already shown is
// replaced. On the window's thread.
bool ShowBalloon(HWND window, const wchar_t* title, const wchar_t* text, UINT shownMs = BalloonShownMs);
// Takes the icon away now; nothing when there is none.
void RemoveBalloon(HWND window);
