#include "shell/display_dpi_win.h"

namespace {

using GetDpiForSystemCall = UINT(WINAPI*)();
using GetDpiForWindowCall = UINT(WINAPI*)(HWND);
using AdjustWindowRectExForDpiCall = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);

template <typename Call>
Call User32Entry(const char* name) {
  const HMODULE user32 = GetModuleHandleW(L"user32.dll");
  return user32 ? reinterpret_cast<Call>(reinterpret_cast<void*>(GetProcAddress(user32, name))) : nullptr;
}

int Plausible(UINT dpi) { return dpi >= LeastPlausibleDpi && dpi <= MostPlausibleDpi ? static_cast<int>(dpi) : 0; }

}  // namespace

int SystemDpi() {
  if (const auto call = User32Entry<GetDpiForSystemCall>("GetDpiForSystem"))
    if (const int dpi = Plausible(call())) return dpi;
  // Before Windows 10 the screen's device context tells the system DPI.
  int dpi = 0;
  if (const HDC screen = GetDC(nullptr)) {
    dpi = Plausible(static_cast<UINT>(GetDeviceCaps(screen, LOGPIXELSY)));
    ReleaseDC(nullptr, screen);
  }
  return dpi ? dpi : StandardDpi;
}

int DpiOfWindow(HWND window) {
  if (const auto call = User32Entry<GetDpiForWindowCall>("GetDpiForWindow"))
    if (const int dpi = Plausible(call(window))) return dpi;
  return SystemDpi();
}

void AdjustWindowRectForDpi(RECT& rect, DWORD style, int dpi) {
  // At the system's DPI the plain call gives the frame every Windows draws.
  if (dpi != SystemDpi())
    if (const auto call = User32Entry<AdjustWindowRectExForDpiCall>("AdjustWindowRectExForDpi"))
      if (call(&rect, style, FALSE, 0, static_cast<UINT>(dpi))) return;
  AdjustWindowRectEx(&rect, style, FALSE, 0);
}
