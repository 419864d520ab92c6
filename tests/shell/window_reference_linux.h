#pragma once
// How the Linux window's controls must look, drawn here with FLTK from
// literal colours and sizes on the same X server, for comparison with
// screenshots: the same text in the same font at the same place gives the
// same pixels.
#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <cstdint>

#include "tests/shell/x_session_linux.h"

namespace window_reference {

// Wine's default scheme: button face, button shadow and highlight; the blue
// of the value texts.
inline constexpr std::uint32_t Face = 0xF5F5F5;
inline constexpr std::uint32_t Shadow = 0xA6A6A6;
inline constexpr std::uint32_t Highlight = 0xFFFFFF;
inline constexpr std::uint32_t Blue = 0x0000FF;

inline Fl_Color Rgb(std::uint32_t c) { return fl_rgb_color((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF); }

// A label: black text from its left edge, centred on its height, clipped.
inline void DrawLabel(const char* text, int x, int y, int w, int h, int size) {
  fl_color(Rgb(Face));
  fl_rectf(x, y, w, h);
  fl_font(FL_HELVETICA, size);
  fl_color(Rgb(0));
  fl_draw(text, x, y, w, h, FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP, nullptr, 0);
}

// A value field: an edge of the given width, shadow at the top and left,
// highlight at the bottom and right (so the top right and bottom left
// corners are light), the face inside, and the blue text right-aligned
// within the margin.
inline void DrawField(const char* text, int x, int y, int w, int h, int size, int edge, int margin) {
  fl_color(Rgb(Highlight));
  fl_rectf(x, y, w, h);
  fl_color(Rgb(Shadow));
  fl_rectf(x, y, w - edge, edge);
  fl_rectf(x, y, edge, h - edge);
  fl_color(Rgb(Face));
  fl_rectf(x + edge, y + edge, w - 2 * edge, h - 2 * edge);
  fl_font(FL_HELVETICA, size);
  fl_color(Rgb(Blue));
  fl_draw(text, x + margin, y + margin, w - 2 * margin, h - 2 * margin,
          FL_ALIGN_RIGHT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP, nullptr, 0);
}

// A field of the window at scale 1: 1-pixel edge, 2-pixel margin.
inline Pixels FieldAtScaleOne(const char* text, int w, int h, int size) {
  return RenderReference(w, h, [&] { DrawField(text, 0, 0, w, h, size, 1, 2); });
}

inline Pixels LabelAtScaleOne(const char* text, int w, int h, int size) {
  return RenderReference(w, h, [&] { DrawLabel(text, 0, 0, w, h, size); });
}

// A picture with straight alpha blended over the face, as the window's
// background shows through it; rows from the top, 4 bytes a pixel.
inline void BlendOver(Pixels& image, int x0, int y0, const unsigned char* rgba, int w, int h) {
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const unsigned char* p = rgba + (y * w + x) * 4;
      std::uint32_t out = 0;
      for (int c = 0; c < 3; ++c) {
        const unsigned under = (Face >> (16 - 8 * c)) & 0xFF;
        out = out << 8 | ((p[c] * p[3] + under * (255u - p[3]) + 127) / 255);
      }
      image.Rgb[static_cast<std::size_t>((y0 + y) * image.Width + x0 + x)] = out;
    }
  }
}

}  // namespace window_reference
