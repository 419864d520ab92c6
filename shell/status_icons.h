#pragma once
// The six status pictures, decoded once at start from the containers built
// into the program.
#include <cstdint>
#include <span>

#include "monitor/icon_slot.h"

#ifdef _WIN32
#include <windows.h>
using StatusIcon = HICON;
#else
class Fl_RGB_Image;
using StatusIcon = Fl_RGB_Image*;
#endif

// One entry per IconSlot; null means the slot is empty and nothing is drawn.
extern StatusIcon StatusIcons[IconSlotCount];

// The stored ICO containers, in slot order, and the program's own icon.
extern const std::span<const std::uint8_t> StatusIconContainers[IconSlotCount];
extern const std::span<const std::uint8_t> ProgramIconContainer;

// An icon made from one ICO container, or null for anything that is not one.
StatusIcon DecodeIconContainer(std::span<const std::uint8_t> container);
void LoadStatusIcons();
void FreeStatusIcons();

// The same pictures painted larger for scaled windows: 1.5 times (36 x 36,
// the clouds and the program's icon 48 x 48) and 2 times (48 and 64).
struct PictureSet {
  double Scale;
  std::span<const std::uint8_t> Icons[IconSlotCount];
  std::span<const std::uint8_t> Program;
};
inline constexpr int ScaledPictureSetCount = 2;
// In growing scale.
extern const PictureSet ScaledPictureSets[ScaledPictureSetCount];
// The largest painted set that is not larger than scale, so a picture is
// never blown up; null below the first one (the slots' own pictures serve).
const PictureSet* PictureSetForScale(double scale);
