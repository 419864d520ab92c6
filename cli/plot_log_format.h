#pragma once
// The first line of every barometer log.
inline constexpr char CsvLogHeader[] = "time,pressure_pa,pressure_mmhg,pressure_hpa,altitude_m,temperature_c";
