#include "tests/shell/window_screen_linux.h"

#include <FL/Fl.H>
#include <FL/Fl_Image.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <vector>

#include "monitor/icon_slot.h"
#include "shell/status_icons.h"
#include "tests/shell/window_reference_linux.h"

const WindowShows NoDevice = {{"", "", "", ""}, IconDisconnected};
WindowShows Showing(const Reading& r) { return {{r.Texts[0], r.Texts[1], r.Texts[2], r.Texts[3]}, r.Slot}; }

// Wine's button face, which the window takes whatever the desktop's colours.
std::uint32_t Background() { return window_reference::Face; }

void FillBackground(int w, int h) {
  fl_color(window_reference::Rgb(window_reference::Face));
  fl_rectf(0, 0, w, h);
}

Pixels LabelReference(const Expected::Control& c) {
  const int visible = std::min(c.Width, Expected::ClientWidth - c.X);
  return window_reference::LabelAtScaleOne(c.Text, c.Width, c.Height, 10).Crop(0, 0, visible, c.Height);
}

int ValueTextSize(const std::string& text) {
  return text == "16106986.3" || text == "21474836.5" || text == "-250757.1" ? 7 : 10;
}

Pixels FieldReference(const Expected::Control& c, const std::string& text) {
  return window_reference::FieldAtScaleOne(text.c_str(), c.Width, c.Height, ValueTextSize(text));
}

Pixels ViewReference(std::int32_t slot) {
  const std::uint32_t bg = Background();
  Pixels square{ViewSquare, ViewSquare, std::vector<std::uint32_t>(ViewSquare * ViewSquare, bg)};
  const Fl_RGB_Image* icon = StatusIcons[slot];
  if (!icon) return square;
  const int stride = icon->ld() ? icon->ld() : icon->w() * icon->d();
  for (int y = 0; y < icon->h(); ++y) {
    for (int x = 0; x < icon->w(); ++x) {
      const uchar* p = icon->array + y * stride + x * icon->d();
      const unsigned a = p[3];
      std::uint32_t out = 0;
      for (int c = 0; c < 3; ++c) {
        const unsigned under = (bg >> (16 - 8 * c)) & 0xFF;
        out = out << 8 | ((p[c] * a + under * (255 - a) + 127) / 255);
      }
      square.Rgb[static_cast<std::size_t>(y * ViewSquare + x)] = out;
    }
  }
  return square;
}

std::string ScreenMismatch(const Pixels& window, const WindowShows& expected, bool withLabels) {
  if (window.Width != Expected::ClientWidth || window.Height != Expected::ClientHeight) return "no window";
  std::string report;
  std::string where;
  for (std::size_t n = 0; n < Expected::Controls.size(); ++n) {
    const Expected::Control& c = Expected::Controls[n];
    if (c.Type == Expected::Kind::Label && withLabels) {
      const Pixels reference = LabelReference(c);
      if (CountDifferences(window.Crop(c.X, c.Y, reference.Width, c.Height), reference, 0, &where))
        report += "label " + std::to_string(n) + ": " + where + "\n";
    }
    if (c.Type == Expected::Kind::ValueField) {
      std::size_t i = 0;
      while (static_cast<std::size_t>(Expected::ValueFields[i]) != n) ++i;
      if (CountDifferences(window.Crop(c.X, c.Y, c.Width, c.Height), FieldReference(c, expected.Texts[i]), 0, &where))
        report += "field " + std::to_string(n) + " is not \"" + expected.Texts[i] + "\": " + where + "\n";
    }
  }
  // Blending may round one step differently from the formula above; remains
  // of another picture or a wrong picture are far off.
  const int off =
      CountDifferences(window.Crop(ViewX, ViewY, ViewSquare, ViewSquare), ViewReference(expected.Slot), 1, &where);
  if (off)
    report += "picture is not slot " + std::to_string(expected.Slot) + " (" + std::to_string(off) + " pixels off, " +
              where + ")\n";
  return report;
}
