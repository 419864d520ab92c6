#pragma once
// A barometer of this kind reads off by a few tenths to a couple of hPa; the
// user's correction is added to every reading's pressure before anything
// else uses it: the values, the altitude, the sea-level pressure, the weather
// picture, the log and every output. Platform-free.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "monitor/ui_text.h"

inline constexpr std::int32_t LargestPressureOffsetPascals = 5000;  // 50 hPa either way

// hPa with an optional sign and at most two decimals (a pascal), from -50 to
// 50: "0.8", "-1.25", "+2"; nothing for anything else ("1e9", "nan", "").
std::optional<std::int32_t> ParsePressureOffset(std::string_view text);
// What --pressure-offset takes, for the messages that refuse a value.
std::string PressureOffsetRangeText();
// The offset as the tooltip names it: "+0.8", "-1.25".
std::string PressureOffsetText(std::int32_t pascals);
