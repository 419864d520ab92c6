#pragma once
// What the Linux window shows, read from its pixels: the value fields and
// the status picture compared with drawings made with FLTK on the same X
// server, so the same text in the same font gives the same pixels.
#include <FL/Enumerations.H>

#include <array>
#include <cstdint>
#include <string>

#include "shell/window_layout.h"
#include "tests/shell/x_session_linux.h"

// The square the status picture may cover: a 32 x 32 picture at (192, 80).
inline constexpr int ViewX = 192, ViewY = 80, ViewSquare = 32;

// Reports of a barometer: temperature 23.5 or -5.3 degrees and pressures
// that fall into each of the four tendencies, and what the window must show
// for them (worked out by hand from the conversion formulas).
struct Reading {
  const char* Report;  // the 9 bytes, report number first
  std::array<const char*, 4> Texts;  // mmHg, hPa, metres, degrees
  std::int32_t Slot;
  const char* Tooltip;
};
extern const Reading Clear, PartlyCloudy, Cloudy, RainLikely;
// The largest pressure a report can carry: the widest texts there are.
extern const Reading Highest;

struct WindowShows {
  std::array<std::string, 4> Texts;
  std::int32_t Slot;
};
extern const WindowShows NoDevice;
WindowShows Showing(const Reading& r);

std::uint32_t Rgb(Fl_Color colour);
std::uint32_t Background();
void FillBackground(int w, int h);
Pixels LabelReference(const ControlLayout& c);
Pixels FieldReference(const ControlLayout& c, const std::string& text);
// The picture blended by its straight alpha over the window's colour, in the
// top left corner of the 32 x 32 square; the rest of the square is plain.
Pixels ViewReference(std::int32_t slot);
// What differs between the window's pixels and the expected screen; empty
// when nothing does. Needs the status icons loaded (LoadStatusIcons).
std::string ScreenMismatch(const Pixels& window, const WindowShows& expected, bool withLabels = false);
