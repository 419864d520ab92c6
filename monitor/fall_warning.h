#pragma once
// The warning of a fast fall: the 3-hour change at or below the marine
// forecasts' "falling quickly" (a fall of 3.6 hPa or more) starts it, and it
// ends only once the fall has eased to less than 2.0 hPa, so a change that
// hovers at the threshold warns once, not at every reading. Platform-free,
// for the reader and the window alike.
#include <cstdint>
#include <optional>
#include <string>

#include "monitor/pressure_tendency.h"

// The thresholds as falls in tenths of a hectopascal (36 is -3.6 hPa).
inline constexpr std::int32_t FallWarningTenths = 36;
inline constexpr std::int32_t FallEasedTenths = 20;
// A threshold of another's choosing keeps the same gap to its end, and a
// warning ends at the latest once the pressure stops falling.
inline constexpr std::int32_t FallEasingGapTenths = FallWarningTenths - FallEasedTenths;
// The range --fall-warning takes, in hectopascals.
inline constexpr double FallWarningLeastHpa = 0.1;
inline constexpr double FallWarningMostHpa = 50.0;

struct FallWarning {
  bool Enabled = true;
  std::int32_t WarnTenths = FallWarningTenths;
  std::int32_t EasedTenths = FallEasedTenths;
  bool Falling = false;  // a warning is in force
};

enum class FallChange {
  None,
  Began,  // the change reached the threshold: warn now
  Eased,  // the fall has eased: the warning is over
};

// The next state for this reading's change. An unknown change (a log that
// does not reach back three hours yet) leaves the state as it is.
FallChange UpdateFallWarning(FallWarning& warning, const ThreeHourTendency& change);

// "off", or a fall in hectopascals within the range above, with at most one
// decimal ("3.6", "5"); nullopt for anything else. Gives the warning set up.
std::optional<FallWarning> ParseFallWarning(const std::string& text);
