#include "shell/status_view_win.h"

#include "shell/display_dpi_win.h"
#include "shell/main_window_win.h"
#include "shell/status_icons_win.h"
#include "shell/window_layout.h"

namespace {

// There is one image view in the program; these are its state.
WNDPROC StaticProc = nullptr;
HICON ViewIcon = nullptr;
// The slot last shown, so a change of DPI can show it in its new size.
std::int32_t ShownSlot = -1;
// A window above 96 DPI draws these in place of the slots' own pictures.
HICON DpiIcons[IconSlotCount] = {};

struct IconSize {
  int Width;
  int Height;
};

// The icon's own size, from its colour bitmap (or, for a monochrome icon,
// the upper half of its mask); 0 x 0 when the system cannot tell.
IconSize SizeOfIcon(HICON icon) {
  ICONINFO info = {};
  if (!GetIconInfo(icon, &info)) return {0, 0};
  BITMAP bitmap = {};
  IconSize size = {0, 0};
  if (info.hbmColor && GetObjectW(info.hbmColor, sizeof bitmap, &bitmap)) {
    size = {bitmap.bmWidth, bitmap.bmHeight};
  } else if (info.hbmMask && GetObjectW(info.hbmMask, sizeof bitmap, &bitmap)) {
    size = {bitmap.bmWidth, bitmap.bmHeight / 2};
  }
  if (info.hbmColor) DeleteObject(info.hbmColor);
  if (info.hbmMask) DeleteObject(info.hbmMask);
  return size;
}

HICON SetImage(HWND view, HICON icon) {
  // The view never owns its icon: the one shown before still belongs to its slot.
  ViewIcon = icon;

  // Wipe the area under the view to the window background first, so a
  // smaller icon leaves nothing of a larger one behind.
  RECT area = {};
  GetWindowRect(view, &area);
  HWND parent = GetParent(view);
  POINT corners[2] = {{area.left, area.top}, {area.right, area.bottom}};
  ScreenToClient(parent, &corners[0]);
  ScreenToClient(parent, &corners[1]);
  const RECT under = {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
  RedrawWindow(parent, &under, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  if (!icon) return icon;

  const IconSize size = SizeOfIcon(icon);
  if (size.Width > 0 && size.Height > 0)
    SetWindowPos(view, nullptr, 0, 0, size.Width, size.Height, SWP_NOMOVE | SWP_NOZORDER);
  InvalidateRect(view, nullptr, FALSE);
  UpdateWindow(view);
  return icon;
}

void DrawViewIcon(HDC dc) {
  // No background of its own: the icon's alpha blends it over the main
  // window's background, which lies under the view.
  if (ViewIcon) DrawStateW(dc, nullptr, nullptr, reinterpret_cast<LPARAM>(ViewIcon), 0, 0, 0, 0, 0, DST_ICON);
}

LRESULT CALLBACK ImageViewProc(HWND view, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case STM_SETIMAGE:
      // The image type in wParam is ignored: the view shows icons only.
      return reinterpret_cast<LRESULT>(SetImage(view, reinterpret_cast<HICON>(lParam)));
    case STM_SETICON: return reinterpret_cast<LRESULT>(SetImage(view, reinterpret_cast<HICON>(wParam)));
    case STM_GETIMAGE:
    case STM_GETICON: return reinterpret_cast<LRESULT>(ViewIcon);
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(view, &paint);
      if (dc) DrawViewIcon(dc);
      EndPaint(view, &paint);
      return 0;
    }
    case WM_PRINT:
    case WM_PRINTCLIENT: DrawViewIcon(reinterpret_cast<HDC>(wParam)); return 0;
    default: return CallWindowProcW(StaticProc, view, message, wParam, lParam);
  }
}

}  // namespace

void MakeStatusImageView(HWND view) {
  const auto previous =
      reinterpret_cast<WNDPROC>(SetWindowLongPtrW(view, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ImageViewProc)));
  // Made twice, the view must still reach the static control's own procedure.
  if (previous != &ImageViewProc) StaticProc = previous;
  SendMessageW(view, STM_SETIMAGE, IMAGE_BITMAP, 0);
}

void ShowStatusIcon(std::int32_t slot) {
  if (slot < 0 || slot >= IconSlotCount || !MainWindow) return;
  HWND view = GetDlgItem(MainWindow, StatusImageView);
  if (!view) return;
  ShownSlot = slot;
  // An empty slot stays empty at every DPI.
  HICON icon = StatusIcons[slot];
  if (icon && DpiIcons[slot]) icon = DpiIcons[slot];
  // IMAGE_BITMAP although it is an icon: the view does not look at the type.
  SendMessageW(view, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(icon));
}

void FreeStatusPicturesForDpi() {
  for (HICON& icon : DpiIcons) {
    if (icon) IconSystem.DestroyIcon(icon);
    icon = nullptr;
  }
}

void UseStatusPicturesForDpi(int dpi) {
  const PictureSet* chosen = PictureSetForScale(static_cast<double>(dpi) / StandardDpi);
  HICON fresh[IconSlotCount] = {};
  if (chosen)
    for (std::int32_t slot = 0; slot < IconSlotCount; ++slot) fresh[slot] = DecodeIconContainer(chosen->Icons[slot]);
  // The view lets go of the old pictures before they are destroyed.
  const std::int32_t shown = ShownSlot;
  if (MainWindow && shown >= 0)
    if (HWND view = GetDlgItem(MainWindow, StatusImageView)) SendMessageW(view, STM_SETIMAGE, IMAGE_BITMAP, 0);
  FreeStatusPicturesForDpi();
  for (std::int32_t slot = 0; slot < IconSlotCount; ++slot) DpiIcons[slot] = fresh[slot];
  if (shown >= 0) ShowStatusIcon(shown);
}
