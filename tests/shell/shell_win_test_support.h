#pragma once
// Shared by the window tests: a freshly built main window per test, and
// small icons of known pixels.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "shell/main_window_win.h"

// Handles every message that is waiting, so the window is up to date.
inline void PumpMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadWindowResources();
    CreateMainWindow(0, 0, 224, 116);
    ASSERT_NE(MainWindow, nullptr);
    PumpMessages();
  }
  void TearDown() override {
    DestroyMainWindow();
    PumpMessages();
    CloseRequested = false;
    PollTimerHandler = nullptr;
  }
};

// Straight (not premultiplied) colour with alpha, as icon files hold it.
struct Rgba {
  std::uint8_t R, G, B, A;
};

// An icon of size x size pixels whose pixel (x, y), counted from the top left,
// is pixel(x, y); its mask marks exactly the pixels of alpha 0.
template <typename PixelAt>
HICON MakeIcon(int size, PixelAt pixel) {
  BITMAPINFO format = {};
  format.bmiHeader.biSize = sizeof format.bmiHeader;
  format.bmiHeader.biWidth = size;
  format.bmiHeader.biHeight = -size;
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP colour = CreateDIBSection(nullptr, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
  const int maskStride = (size + 15) / 16 * 2;
  std::vector<std::uint8_t> maskBits(static_cast<std::size_t>(maskStride * size), 0);
  auto* pixels = static_cast<std::uint8_t*>(bits);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const Rgba p = pixel(x, y);
      std::uint8_t* out = pixels + (y * size + x) * 4;
      out[0] = p.B;
      out[1] = p.G;
      out[2] = p.R;
      out[3] = p.A;
      if (p.A == 0)
        maskBits[static_cast<std::size_t>(y * maskStride + x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    }
  }
  HBITMAP mask = CreateBitmap(size, size, 1, 1, maskBits.data());
  ICONINFO info = {TRUE, 0, 0, mask, colour};
  HICON icon = CreateIconIndirect(&info);
  DeleteObject(colour);
  DeleteObject(mask);
  return icon;
}

inline HICON MakeSolidIcon(int size, Rgba colour) {
  return MakeIcon(size, [colour](int, int) { return colour; });
}

inline COLORREF ButtonFace() { return GetSysColor(COLOR_BTNFACE); }
