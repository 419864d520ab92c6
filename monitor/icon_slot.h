#pragma once
#include <cstdint>

// The status pictures, by slot number. IconCloudy is 32 x 32, the others 24 x 24.
enum IconSlot : std::int32_t {
  IconDisconnected = 0,
  IconConnected = 1,
  IconClear = 2,
  IconPartlyCloudy = 3,
  IconCloudy = 4,
  IconRainLikely = 5,
};
inline constexpr std::int32_t IconSlotCount = 6;
