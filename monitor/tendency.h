#pragma once
#include <cstdint>

#include "monitor/texts.h"
#include "monitor/ui_text.h"

struct WeatherTendency {
  std::int32_t Slot;  // IconSlot 2 to 5
  StatusTip Tip;      // what its tooltip tells
  const char* Key;  // "clear", "partly_cloudy", "cloudy", "rain_likely": the reader's name for it
};

WeatherTendency TendencyForPressure(std::uint16_t pressureMmHg);
// The tendency shown in a slot; null for the two plugs.
const WeatherTendency* TendencyOfSlot(std::int32_t slot);

// Shows the tendency picture and tooltip (its state and the state's text)
// only when its slot differs from the one on screen; displayedIcon is read
// and updated.
void ShowWeatherTendency(std::uint16_t pressureMmHg, std::int32_t& displayedIcon,
                         void (*showStatusIcon)(std::int32_t slot),
                         void (*setStatusTooltip)(StatusTip tip, const UiChar* text));
