#pragma once
// Pressure reduced to sea level from the station's elevation: the inverse of
// the window's altitude formula, so a reading taken at the altitude the
// window shows for it reduces to exactly the standard 1013.25 hPa.
#include <optional>
#include <string>
#include <string_view>

inline constexpr double LowestElevationMetres = -500.0;
inline constexpr double HighestElevationMetres = 9000.0;

// The barometer stands indoors: its own temperature says nothing about the
// air column outside, so the standard atmosphere's is used.
double SeaLevelPressure(double stationPascals, double elevationMetres);

// A number of metres from -500 to 9000, or nothing.
std::optional<double> ParseElevation(std::string_view text);
// What --elevation takes, for the messages that refuse a value: "metres from -500 to 9000".
std::string ElevationRangeText();
