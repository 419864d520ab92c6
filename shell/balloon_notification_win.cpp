#include "shell/balloon_notification_win.h"

#include <shellapi.h>

#include <cwchar>

namespace {

// The icon's number among the window's own, and the timer that takes it away.
constexpr UINT BalloonIconId = 1;
constexpr UINT_PTR BalloonTimerId = 0x4241;

bool Shown = false;
HICON SmallIcon = nullptr;

NOTIFYICONDATAW IconData(HWND window) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window;
  data.uID = BalloonIconId;
  return data;
}

void CALLBACK TimeIsUp(HWND window, UINT, UINT_PTR, DWORD) { RemoveBalloon(window); }

// Copies a text into a fixed field, cut to fit with its terminator.
template <std::size_t N>
void CopyInto(wchar_t (&field)[N], const wchar_t* text) {
  std::wcsncpy(field, text, N - 1);
  field[N - 1] = L'\0';
}

}  // namespace

bool ShowBalloon(HWND window, const wchar_t* title, const wchar_t* text, UINT shownMs) {
  RemoveBalloon(window);
  if (!SmallIcon) {
    // The program's icon at the notification area's size.
    SmallIcon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1), IMAGE_ICON,
                                              GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
  }
  NOTIFYICONDATAW data = IconData(window);
  data.uFlags = NIF_ICON | NIF_TIP;
  data.hIcon = SmallIcon;
  CopyInto(data.szTip, title);
  if (!Shell_NotifyIconW(NIM_ADD, &data)) return false;
  Shown = true;
  data.uVersion = NOTIFYICON_VERSION_4;
  Shell_NotifyIconW(NIM_SETVERSION, &data);
  data.uFlags = NIF_INFO;
  data.dwInfoFlags = NIIF_WARNING;
  CopyInto(data.szInfoTitle, title);
  CopyInto(data.szInfo, text);
  if (!Shell_NotifyIconW(NIM_MODIFY, &data)) {
    RemoveBalloon(window);
    return false;
  }
  // Not every shell tells when a balloon is gone, so the icon keeps its own time.
  SetTimer(window, BalloonTimerId, shownMs, TimeIsUp);
  return true;
}

void RemoveBalloon(HWND window) {
  if (!Shown) return;
  KillTimer(window, BalloonTimerId);
  NOTIFYICONDATAW data = IconData(window);
  Shell_NotifyIconW(NIM_DELETE, &data);
  Shown = false;
}
