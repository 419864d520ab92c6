#pragma once
// What the Linux window shows, read from its pixels: the value fields and
// the status picture compared with drawings made with FLTK on the same X
// server, so the same text in the same font gives the same pixels.
#include <FL/Enumerations.H>

#include <array>
#include <cstdint>
#include <string>

#include "tests/expected_look.h"
#include "tests/shell/x_session_linux.h"

// The square the status picture may cover: a 32 x 32 picture at (192, 80).
inline constexpr int ViewX = 192, ViewY = 80, ViewSquare = 32;

// Reports of the barometer: temperature 23.5 or -5.3 degrees and pressures
// that fall into each of the four tendencies.
using Reading = Expected::Reading;
inline const Reading& Clear = Expected::ClearReading;
inline const Reading& PartlyCloudy = Expected::PartlyCloudyReading;
inline const Reading& Cloudy = Expected::CloudyReading;
inline const Reading& RainLikely = Expected::RainLikelyReading;
inline const Reading& Highest = Expected::HighestReading;

// The four value texts (mmHg, hPa, metres, degrees) and the status picture's slot.
struct WindowShows {
  std::array<std::string, 4> Texts;
  std::int32_t Slot;
};
extern const WindowShows NoDevice;
WindowShows Showing(const Reading& r);

// The window's face colour.
std::uint32_t Background();
void FillBackground(int w, int h);
Pixels LabelReference(const Expected::Control& c);
// Readings are drawn at 10 pixels; the few too wide for that at 7.
int ValueTextSize(const std::string& text);
Pixels FieldReference(const Expected::Control& c, const std::string& text);
// The picture blended by its straight alpha over the window's colour, in the
// top left corner of the 32 x 32 square; the rest of the square is plain.
Pixels ViewReference(std::int32_t slot);
// What differs between the window's pixels and the expected screen; empty
// when nothing does. Needs the status icons loaded (LoadStatusIcons).
std::string ScreenMismatch(const Pixels& window, const WindowShows& expected, bool withLabels = false);
