#pragma once
#include <cstdint>

#include "monitor/ui_text.h"

struct WeatherTendency {
  std::int32_t Slot;  // IconSlot 2 to 5
  const UiChar* Text;
};

WeatherTendency TendencyForPressure(std::uint16_t pressureMmHg);

// Shows the tendency picture and tooltip only when its slot differs from the
// one on screen; displayedIcon is read and updated.
void ShowWeatherTendency(std::uint16_t pressureMmHg, std::int32_t& displayedIcon,
                         void (*showStatusIcon)(std::int32_t slot), void (*setStatusTooltip)(const UiChar* text));
