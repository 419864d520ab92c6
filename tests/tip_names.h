#pragma once
// Test-side names of the tooltip's states, as the reader names the weather,
// so a test can say which state it expects.
#include "monitor/texts.h"

inline const char* TipName(StatusTip tip) {
  switch (tip) {
    case StatusTip::Disconnected: return "disconnected";
    case StatusTip::Connected: return "connected";
    case StatusTip::Clear: return "clear";
    case StatusTip::PartlyCloudy: return "partly_cloudy";
    case StatusTip::Cloudy: return "cloudy";
    case StatusTip::RainLikely: return "rain_likely";
  }
  return "?";
}
