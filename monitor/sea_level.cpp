#include "monitor/sea_level.h"

#include <charconv>
#include <cmath>
#include <string>

#include "monitor/report.h"

double SeaLevelPressure(double stationPascals, double elevationMetres) {
  // h = 44330 (1 - (p / p0)^e) solved for p0.
  const double base = 1.0 - elevationMetres / AltitudeScaleMetres;
  return stationPascals / std::pow(base, 1.0 / AltitudeExponent);
}

std::optional<double> ParseElevation(std::string_view text) {
  // from_chars ignores the locale: "150.5" is read the same everywhere.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double metres = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), metres);
  if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size() || !std::isfinite(metres)) {
    return std::nullopt;
  }
  if (metres < LowestElevationMetres || metres > HighestElevationMetres) return std::nullopt;
  return metres;
}

std::string ElevationRangeText() {
  return "metres from " + FixedText(LowestElevationMetres, 0) + " to " + FixedText(HighestElevationMetres, 0);
}
