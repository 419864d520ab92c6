#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "monitor/icon_slot.h"
#include "shell/main_window_win.h"
#include "shell/status_icons.h"
#include "shell/status_view_win.h"
#include "shell/window_layout.h"
#include "tests/expected_look.h"
#include "tests/shell/shell_win_test_support.h"

namespace {

constexpr Rgba Red = {255, 0, 0, 255};
constexpr Rgba Magenta = {255, 0, 255, 255};
constexpr Rgba Clear = {0, 0, 0, 0};

// Left half opaque red, top right quadrant fully transparent, bottom right
// quadrant blue at half alpha.
Rgba Quarters(int size, int x, int y) {
  if (x < size / 2) return Red;
  if (y < size / 2) return Clear;
  return {0, 0, 255, 128};
}

class StatusView : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    for (int slot = 0; slot < IconSlotCount; ++slot) {
      if (slot == IconPartlyCloudy) continue;  // an empty slot
      const int size = slot == IconCloudy ? 32 : 24;
      StatusIcons[slot] = MakeIcon(size, [size](int x, int y) { return Quarters(size, x, y); });
    }
    View = GetDlgItem(MainWindow, StatusImageView);
    ASSERT_NE(View, nullptr);
  }
  void TearDown() override {
    MainWindowTest::TearDown();
    for (StatusIcon& icon : StatusIcons) {
      if (icon) DestroyIcon(icon);
      icon = nullptr;
    }
  }

  RECT ViewRect() const {
    RECT area = {};
    GetWindowRect(View, &area);
    MapWindowPoints(nullptr, MainWindow, reinterpret_cast<POINT*>(&area), 2);
    return area;
  }
  static void Replace(std::int32_t slot, HICON icon) {
    if (StatusIcons[slot]) DestroyIcon(StatusIcons[slot]);
    StatusIcons[slot] = icon;
  }
  HICON Shown() const { return reinterpret_cast<HICON>(SendMessageW(View, STM_GETIMAGE, IMAGE_ICON, 0)); }

  HWND View = nullptr;
};

// A pixel of the main window's client area as it is on screen now.
COLORREF ScreenPixel(int x, int y) {
  HDC dc = GetDC(MainWindow);
  const COLORREF colour = GetPixel(dc, x, y);
  ReleaseDC(MainWindow, dc);
  return colour;
}

bool Near(COLORREF a, COLORREF b) {
  return std::abs(GetRValue(a) - GetRValue(b)) <= 2 && std::abs(GetGValue(a) - GetGValue(b)) <= 2 &&
         std::abs(GetBValue(a) - GetBValue(b)) <= 2;
}

std::string Describe(COLORREF c) {
  return "(" + std::to_string(GetRValue(c)) + "," + std::to_string(GetGValue(c)) + "," + std::to_string(GetBValue(c)) +
         ")";
}

COLORREF HalfBlueOver(COLORREF under) {
  return RGB(GetRValue(under) / 2, GetGValue(under) / 2, (GetBValue(under) + 255) / 2);
}

TEST_F(StatusView, StartsAt192By80AndTwentyFourSquareWithoutAPicture) {
  const RECT area = ViewRect();
  EXPECT_EQ(area.left, 192);
  EXPECT_EQ(area.top, 80);
  EXPECT_EQ(area.right - area.left, 24);
  EXPECT_EQ(area.bottom - area.top, 24);
  EXPECT_EQ(Shown(), nullptr);
}

struct SizeStep {
  std::int32_t Slot;
  int Size;  // the view's width and height afterwards
  bool Blank;
};

TEST_F(StatusView, SizeFollowsEachIconAndTheCornerStays) {
  const SizeStep steps[] = {
      {IconDisconnected, 24, false}, {IconCloudy, 32, false},      {IconConnected, 24, false},
      {IconCloudy, 32, false},       {IconPartlyCloudy, 32, true}, {IconClear, 24, false},
      {IconPartlyCloudy, 24, true},  {IconRainLikely, 24, false},  {IconRainLikely, 24, false},
  };
  for (const SizeStep& step : steps) {
    SCOPED_TRACE("slot " + std::to_string(step.Slot));
    ShowStatusIcon(step.Slot);
    const RECT area = ViewRect();
    EXPECT_EQ(area.left, 192);
    EXPECT_EQ(area.top, 80);
    EXPECT_EQ(area.right - area.left, step.Size);
    EXPECT_EQ(area.bottom - area.top, step.Size);
    EXPECT_EQ(Shown(), step.Blank ? nullptr : StatusIcons[step.Slot]);
    EXPECT_EQ(reinterpret_cast<HICON>(SendMessageW(View, STM_GETICON, 0, 0)), Shown());
  }
}

TEST_F(StatusView, CloudsReachTheRightEdgeOfTheClientArea) {
  ShowStatusIcon(IconCloudy);
  const RECT area = ViewRect();
  EXPECT_EQ(area.right, 224);
  EXPECT_EQ(area.bottom, 112);
}

TEST_F(StatusView, SetImageAnswersTheIconGivenWhateverTheImageType) {
  const HICON icon = StatusIcons[IconClear];
  EXPECT_EQ(SendMessageW(View, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(icon)),
            reinterpret_cast<LRESULT>(icon));
  EXPECT_EQ(Shown(), icon);
  const HICON cloudy = StatusIcons[IconCloudy];
  EXPECT_EQ(SendMessageW(View, STM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(cloudy)),
            reinterpret_cast<LRESULT>(cloudy));
  EXPECT_EQ(Shown(), cloudy);
  EXPECT_EQ(SendMessageW(View, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0), reinterpret_cast<LRESULT>(icon));
  EXPECT_EQ(Shown(), icon);
  EXPECT_EQ(ViewRect().right - ViewRect().left, 24);
  EXPECT_EQ(SendMessageW(View, STM_SETIMAGE, IMAGE_BITMAP, 0), 0);
  EXPECT_EQ(Shown(), nullptr);
}

TEST_F(StatusView, ReplacedIconsStayAliveInTheirSlots) {
  ShowStatusIcon(IconClear);
  ShowStatusIcon(IconCloudy);
  ShowStatusIcon(IconPartlyCloudy);
  for (const std::int32_t slot : {IconClear, IconCloudy}) {
    ICONINFO info = {};
    ASSERT_TRUE(GetIconInfo(StatusIcons[slot], &info)) << slot;
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
  }
}

TEST_F(StatusView, SlotsOutsideTheTableAreIgnored) {
  ShowStatusIcon(IconConnected);
  for (const std::int32_t slot : {-1, IconSlotCount, 1000}) ShowStatusIcon(slot);
  EXPECT_EQ(Shown(), StatusIcons[IconConnected]);
}

// Renders the view into a bitmap filled with the given colour.
std::vector<COLORREF> Printed(HWND view, UINT message, COLORREF under, int size) {
  BITMAPINFO format = {};
  format.bmiHeader = {sizeof format.bmiHeader, size, -size, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP canvas = CreateDIBSection(dc, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ previous = SelectObject(dc, canvas);
  HBRUSH brush = CreateSolidBrush(under);
  const RECT all = {0, 0, size, size};
  FillRect(dc, &all, brush);
  DeleteObject(brush);
  SendMessageW(view, message, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
  GdiFlush();
  std::vector<COLORREF> pixels;
  for (int i = 0; i < size * size; ++i) {
    const std::uint32_t p = static_cast<const std::uint32_t*>(bits)[i];
    pixels.push_back(RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF));
  }
  SelectObject(dc, previous);
  DeleteObject(canvas);
  DeleteDC(dc);
  return pixels;
}

TEST_F(StatusView, PrintDrawsTheIconOnceAtItsCornerBlendedByItsAlpha) {
  const COLORREF under = RGB(10, 200, 30);
  for (const UINT message : {WM_PRINTCLIENT, WM_PRINT}) {
    SCOPED_TRACE(message == WM_PRINT ? "WM_PRINT" : "WM_PRINTCLIENT");
    ShowStatusIcon(IconClear);
    const std::vector<COLORREF> pixels = Printed(View, message, under, 40);
    auto at = [&pixels](int x, int y) { return pixels[static_cast<std::size_t>(y * 40 + x)]; };
    EXPECT_EQ(at(0, 0), RGB(255, 0, 0));
    EXPECT_EQ(at(11, 23), RGB(255, 0, 0));
    EXPECT_EQ(at(12, 0), under) << "transparent pixels leave what is beneath";
    EXPECT_EQ(at(23, 11), under);
    EXPECT_TRUE(Near(at(12, 12), HalfBlueOver(under))) << Describe(at(12, 12));
    EXPECT_TRUE(Near(at(23, 23), HalfBlueOver(under))) << Describe(at(23, 23));
    EXPECT_EQ(at(24, 0), under) << "nothing beyond the icon's own size";
    EXPECT_EQ(at(0, 24), under);

    ShowStatusIcon(IconCloudy);
    const std::vector<COLORREF> large = Printed(View, message, under, 40);
    EXPECT_EQ(large[31 * 40 + 0], RGB(255, 0, 0));
    EXPECT_TRUE(Near(large[31 * 40 + 31], HalfBlueOver(under)));
    EXPECT_EQ(large[32 * 40 + 0], under);

    ShowStatusIcon(IconPartlyCloudy);
    for (const COLORREF pixel : Printed(View, message, under, 40))
      ASSERT_EQ(pixel, under) << "an empty view draws nothing";
  }
}

// What the user sees, read back from the window right after each change,
// without handling any further message.
TEST_F(StatusView, OnScreenThePictureBlendsOverTheButtonFaceAtOnce) {
  ShowStatusIcon(IconClear);
  EXPECT_EQ(ScreenPixel(192, 80), RGB(255, 0, 0));
  EXPECT_EQ(ScreenPixel(192 + 20, 80 + 2), ButtonFace());
  EXPECT_TRUE(Near(ScreenPixel(192 + 20, 80 + 20), HalfBlueOver(ButtonFace()))) << Describe(ScreenPixel(212, 100));
}

TEST_F(StatusView, ShowingTheSameIconAgainChangesNothingVisible) {
  ShowStatusIcon(IconClear);
  const COLORREF blended = ScreenPixel(212, 100);
  ShowStatusIcon(IconClear);
  ShowStatusIcon(IconClear);
  EXPECT_EQ(ScreenPixel(212, 100), blended) << "half-transparent pixels must not darken with every repaint";
  EXPECT_EQ(ScreenPixel(212, 82), ButtonFace());
}

TEST_F(StatusView, ShrinkingBackLeavesNothingOfTheClouds) {
  Replace(IconCloudy, MakeSolidIcon(32, Magenta));
  ShowStatusIcon(IconCloudy);
  EXPECT_EQ(ScreenPixel(223, 111), RGB(255, 0, 255));
  ShowStatusIcon(IconConnected);
  for (int y = 80; y < 112; ++y) {
    for (int x = 192; x < 224; ++x) {
      if (x < 216 && y < 104) continue;  // under the new icon
      ASSERT_EQ(ScreenPixel(x, y), ButtonFace()) << "at " << x << "," << y;
    }
  }
  EXPECT_EQ(ScreenPixel(192, 80), RGB(255, 0, 0));
}

TEST_F(StatusView, NothingOfTheOldIconShowsThroughTheNewOnesTransparency) {
  Replace(IconConnected, MakeSolidIcon(24, Magenta));
  ShowStatusIcon(IconConnected);
  ShowStatusIcon(IconClear);
  EXPECT_EQ(ScreenPixel(212, 82), ButtonFace());
  EXPECT_TRUE(Near(ScreenPixel(212, 100), HalfBlueOver(ButtonFace()))) << Describe(ScreenPixel(212, 100));
}

TEST_F(StatusView, AnEmptySlotAfterTheCloudsLeavesABlank32Square) {
  Replace(IconCloudy, MakeSolidIcon(32, Magenta));
  ShowStatusIcon(IconCloudy);
  ShowStatusIcon(IconPartlyCloudy);
  const RECT area = ViewRect();
  EXPECT_EQ(area.right - area.left, 32);
  for (int y = 80; y < 112; y += 3)
    for (int x = 192; x < 224; x += 3) ASSERT_EQ(ScreenPixel(x, y), ButtonFace()) << "at " << x << "," << y;
  // A later ordinary repaint keeps it blank.
  RedrawWindow(MainWindow, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  EXPECT_EQ(ScreenPixel(200, 90), ButtonFace());
}

TEST_F(StatusView, AnOrdinaryRepaintOfTheWindowDrawsThePictureOverTheBackgroundOnce) {
  ShowStatusIcon(IconClear);
  RedrawWindow(MainWindow, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  RedrawWindow(MainWindow, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  EXPECT_EQ(ScreenPixel(192, 80), RGB(255, 0, 0));
  EXPECT_EQ(ScreenPixel(212, 82), ButtonFace());
  EXPECT_TRUE(Near(ScreenPixel(212, 100), HalfBlueOver(ButtonFace()))) << Describe(ScreenPixel(212, 100));
}

// A move to a display of another scale: WM_DPICHANGED with the DPI and the
// system's suggested outer rectangle.
void ChangeDpi(int dpi, int clientWidth, int clientHeight) {
  RECT placed = {};
  GetWindowRect(MainWindow, &placed);
  RECT outer = {0, 0, clientWidth, clientHeight};
  AdjustWindowRectEx(&outer, static_cast<DWORD>(GetWindowLongW(MainWindow, GWL_STYLE)), FALSE, 0);
  RECT suggested = {placed.left, placed.top, placed.left + outer.right - outer.left,
                    placed.top + outer.bottom - outer.top};
  SendMessageW(MainWindow, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
  PumpMessages();
}

int IconWidth(HICON icon) {
  ICONINFO info = {};
  if (!icon || !GetIconInfo(icon, &info)) return 0;
  BITMAP bitmap = {};
  GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  return bitmap.bmWidth;
}

LONG FontHeight(HWND control) {
  const auto font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
  LOGFONTW face = {};
  GetObjectW(font, sizeof face, &face);
  return face.lfHeight < 0 ? -face.lfHeight : face.lfHeight;
}

struct DpiCase {
  int Dpi;
  int ClientWidth, ClientHeight;
  int PlugSize, CloudsSize;  // the pictures painted for that scale, never enlarged
  int ProgramIconSize;       // the window's own picture
};

TEST_F(StatusView, AChangeOfDpiLaysTheWindowOutAgainWithThePicturesPaintedForIt) {
  // 120 DPI is between sets: the 96 DPI pictures, not blown up.
  const DpiCase cases[] = {{144, 336, 174, 36, 48, 48},
                           {192, 448, 232, 48, 64, 64},
                           {120, 280, 145, 24, 32, 32},
                           {96, 224, 116, 24, 32, 32}};
  const auto stock = reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT));
  ShowStatusIcon(IconConnected);
  for (const DpiCase& c : cases) {
    SCOPED_TRACE("dpi " + std::to_string(c.Dpi));
    ChangeDpi(c.Dpi, c.ClientWidth, c.ClientHeight);
    EXPECT_EQ(WindowDpi, c.Dpi);
    RECT client = {};
    GetClientRect(MainWindow, &client);
    EXPECT_EQ(client.right, c.ClientWidth);
    EXPECT_EQ(client.bottom, c.ClientHeight);
    for (int n = 0; n < 12; ++n) {
      const Expected::Control& want = Expected::Controls[static_cast<std::size_t>(n)];
      RECT r = {};
      GetWindowRect(GetDlgItem(MainWindow, n), &r);
      MapWindowPoints(nullptr, MainWindow, reinterpret_cast<POINT*>(&r), 2);
      EXPECT_EQ(r.left, want.X * c.Dpi / 96) << "control " << n;
      EXPECT_EQ(r.top, want.Y * c.Dpi / 96) << "control " << n;
      EXPECT_EQ(r.right - r.left, want.Width * c.Dpi / 96) << "control " << n;
      EXPECT_EQ(r.bottom - r.top, want.Height * c.Dpi / 96) << "control " << n;
      const WPARAM font = static_cast<WPARAM>(SendMessageW(GetDlgItem(MainWindow, n), WM_GETFONT, 0, 0));
      if (c.Dpi == 96) {
        EXPECT_EQ(font, stock) << "control " << n;
      } else {
        // The face grows with the DPI, but no further than its scale.
        EXPECT_NE(font, stock) << "control " << n;
        EXPECT_GT(FontHeight(GetDlgItem(MainWindow, n)), 11);
        EXPECT_LE(FontHeight(GetDlgItem(MainWindow, n)), (11 * c.Dpi + 48) / 96);
      }
    }
    const auto programIcon = reinterpret_cast<HICON>(SendMessageW(MainWindow, WM_GETICON, ICON_BIG, 0));
    if (programIcon) {
      EXPECT_EQ(IconWidth(programIcon), c.ProgramIconSize);
    } else {
      // No icon of its own: the class's 32 x 32 one.
      EXPECT_EQ(c.ProgramIconSize, 32);
    }
    const RECT corner = ViewRect();
    EXPECT_EQ(corner.left, 192 * c.Dpi / 96);
    EXPECT_EQ(corner.top, 80 * c.Dpi / 96);
    EXPECT_EQ(corner.right - corner.left, c.PlugSize);
    EXPECT_EQ(IconWidth(Shown()), c.PlugSize);
    if (c.Dpi == 96) {
      EXPECT_EQ(Shown(), StatusIcons[IconConnected]);
    }

    ShowStatusIcon(IconCloudy);
    EXPECT_EQ(ViewRect().right - ViewRect().left, c.CloudsSize);
    EXPECT_EQ(IconWidth(Shown()), c.CloudsSize);
    // An empty slot stays empty at every scale.
    ShowStatusIcon(IconPartlyCloudy);
    EXPECT_EQ(Shown(), nullptr);
    ShowStatusIcon(IconConnected);
  }
}

}  // namespace
