#pragma once
// The main window's layout, shared by every shell: client size, and the
// thirteen controls in creation order. A control's number is its index.
#include <cstdint>

#include "monitor/poll.h"
#include "monitor/texts.h"

// Every length here is in pixels at the desktop's standard 96 DPI, scale 1.
inline constexpr int LayoutDpi = 96;

inline constexpr int MainClientWidth = 224;
inline constexpr int MainClientHeight = 116;

enum class ControlKind { Label, ValueField, ImageView };

struct ControlLayout {
  ControlKind Kind;
  int X, Y, Width, Height;
  const UiChar* Text;  // initial text; empty for value fields and the view
};

inline constexpr std::int32_t StatusImageView = 12;
inline constexpr std::int32_t ControlCount = 13;
inline constexpr std::uint32_t ValueTextColour = 0x0000FF;  // RGB(0, 0, 255) as 0xRRGGBB

inline constexpr ControlLayout MainControls[ControlCount] = {
    {ControlKind::Label, 8, 16, 64, 16, PressureCaptionText},
    {ControlKind::ValueField, 116, 16, 44, 16, UI_TEXT("")},
    {ControlKind::Label, 164, 16, 64, 16, MmHgUnitText},
    {ControlKind::Label, 8, 40, 72, 16, PressureCaptionText},
    {ControlKind::ValueField, 116, 40, 44, 16, UI_TEXT("")},
    {ControlKind::Label, 164, 40, 36, 16, HpaUnitText},
    {ControlKind::Label, 8, 64, 104, 16, AltitudeCaptionText},
    {ControlKind::ValueField, 116, 64, 44, 16, UI_TEXT("")},
    {ControlKind::Label, 164, 64, 48, 16, MetresUnitText},
    {ControlKind::Label, 8, 88, 84, 16, TemperatureCaptionText},
    {ControlKind::ValueField, 116, 88, 44, 16, UI_TEXT("")},
    {ControlKind::Label, 164, 88, 20, 16, CelsiusUnitText},
    {ControlKind::ImageView, 192, 80, 24, 24, UI_TEXT("")},
};

// The poll writes its four values into controls by number: those must be the
// value fields, and there must be no others.
constexpr bool IsValueField(std::int32_t control) { return MainControls[control].Kind == ControlKind::ValueField; }
constexpr int ValueFieldCount() {
  int n = 0;
  for (const ControlLayout& c : MainControls) n += c.Kind == ControlKind::ValueField ? 1 : 0;
  return n;
}
static_assert(IsValueField(PressureMmHgField) && IsValueField(PressureHpaField) && IsValueField(AltitudeField) &&
              IsValueField(TemperatureField));
static_assert(ValueFieldCount() == 4);
static_assert(MainControls[StatusImageView].Kind == ControlKind::ImageView);

// Top left corner of a window of the given outer size centred on a screen:
// the whole screen, not the work area; a window larger than the screen on
// one axis lands at 0 on that axis.
inline int CentredOrigin(int screenSize, int windowSize) {
  return (screenSize - (windowSize < screenSize ? windowSize : screenSize)) / 2;
}
