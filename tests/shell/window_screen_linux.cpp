#include "tests/shell/window_screen_linux.h"

#include <FL/Fl.H>
#include <FL/Fl_Image.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <vector>

#include "monitor/icon_slot.h"
#include "monitor/poll.h"
#include "monitor/texts.h"
#include "shell/main_window_linux.h"
#include "shell/status_icons.h"

const Reading Clear = {"00 eb 00 58 92 01 00 00 00", {"772.5", "1030.0", "-138.5", "23.5"}, IconClear,
                       TendencyClearText};
const Reading PartlyCloudy = {"00 eb 00 88 8a 01 00 00 00", {"757.5", "1010.0", "27.1", "23.5"}, IconPartlyCloudy,
                              TendencyPartlyCloudyText};
const Reading Cloudy = {"00 cb ff b8 82 01 00 00 00", {"742.5", "990.0", "195.4", "-5.3"}, IconCloudy,
                        TendencyCloudyText};
const Reading RainLikely = {"00 cb ff 18 73 01 00 00 00", {"712.5", "950.0", "540.4", "-5.3"}, IconRainLikely,
                            TendencyRainLikelyText};
const Reading Highest = {"00 00 00 ff ff ff 7f 00 00", {"16106986.3", "21474836.5", "-250757.1", "0.0"}, IconClear,
                         TendencyClearText};

namespace {

constexpr std::array<std::int32_t, 4> ValueFieldNumbers = {PressureMmHgField, PressureHpaField, AltitudeField,
                                                          TemperatureField};

}  // namespace

const WindowShows NoDevice = {{"", "", "", ""}, IconDisconnected};
WindowShows Showing(const Reading& r) { return {{r.Texts[0], r.Texts[1], r.Texts[2], r.Texts[3]}, r.Slot}; }

std::uint32_t Rgb(Fl_Color colour) {
  uchar r = 0, g = 0, b = 0;
  Fl::get_color(colour, r, g, b);
  return static_cast<std::uint32_t>(r) << 16 | static_cast<std::uint32_t>(g) << 8 | b;
}

std::uint32_t Background() { return Rgb(FL_BACKGROUND_COLOR); }

void FillBackground(int w, int h) {
  fl_color(FL_BACKGROUND_COLOR);
  fl_rectf(0, 0, w, h);
}

Pixels LabelReference(const ControlLayout& c) {
  const int visible = std::min(c.Width, MainClientWidth - c.X);
  const Pixels full = RenderReference(c.Width, c.Height, [&] {
    FillBackground(c.Width, c.Height);
    fl_font(ControlFont, ControlFontSize);
    fl_color(FL_FOREGROUND_COLOR);
    fl_draw(c.Text, 0, 0, c.Width, c.Height, FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP, nullptr, 0);
  });
  return full.Crop(0, 0, visible, c.Height);
}

Pixels FieldReference(const ControlLayout& c, const std::string& text) {
  return RenderReference(c.Width, c.Height, [&] {
    fl_draw_box(FL_DOWN_BOX, 0, 0, c.Width, c.Height, FL_BACKGROUND_COLOR);
    fl_font(ControlFont, ControlFontSize);
    fl_color(fl_rgb_color(0, 0, 255));
    fl_draw(text.c_str(), 2, 2, c.Width - 4, c.Height - 4, FL_ALIGN_RIGHT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP, nullptr,
            0);
  });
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
  if (window.Width != MainClientWidth || window.Height != MainClientHeight) return "no window";
  std::string report;
  std::string where;
  for (std::int32_t n = 0; n < ControlCount; ++n) {
    const ControlLayout& c = MainControls[n];
    if (c.Kind == ControlKind::Label && withLabels) {
      const Pixels reference = LabelReference(c);
      if (CountDifferences(window.Crop(c.X, c.Y, reference.Width, c.Height), reference, 0, &where))
        report += "label " + std::to_string(n) + ": " + where + "\n";
    }
    if (c.Kind == ControlKind::ValueField) {
      std::size_t i = 0;
      while (ValueFieldNumbers[i] != n) ++i;
      if (CountDifferences(window.Crop(c.X, c.Y, c.Width, c.Height), FieldReference(c, expected.Texts[i]), 0, &where))
        report += "field " + std::to_string(n) + " is not \"" + expected.Texts[i] + "\": " + where + "\n";
    }
  }
  // Blending may round one step differently from the formula above; remains
  // of another picture or a wrong picture are far off.
  const int off = CountDifferences(window.Crop(ViewX, ViewY, ViewSquare, ViewSquare), ViewReference(expected.Slot), 1,
                                   &where);
  if (off) report += "picture is not slot " + std::to_string(expected.Slot) + " (" + std::to_string(off) +
                     " pixels off, " + where + ")\n";
  return report;
}

