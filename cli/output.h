#pragma once
// The reader's texts: a reading as the window's rows, as one line, as JSON.
#include <cstdint>
#include <string>
#include <string_view>

#include "cli/plot.h"
#include "cli/reading.h"

// 2026-12-21T03:05:00Z for a count of seconds since 1970 (UTC).
std::string IsoUtcTime(std::int64_t unixSeconds);
std::int64_t UnixSecondsNow();

// With --log, the 3-hour change from the log joins each form; null without it.
// The window's four rows (caption, value, unit) and the tendency's words,
// then "3-hour change +1.5 hPa, rising" (or "not known").
std::string ReadingRows(const Reading& r, const LogTendency* change = nullptr);
// One line: time, the four values with their units, the tendency's words,
// then ", 3 h +1.5 hPa rising" (or ", 3 h not known").
std::string ReadingLine(const Reading& r, std::int64_t unixSeconds, const LogTendency* change = nullptr);
// One JSON object on one line, without the newline; with the change also
// "tendency_3h_hpa" (two decimals) and "tendency_3h" ("rising", "falling",
// "steady"), both null when the log does not reach back 3 hours.
std::string ReadingJson(const Reading& r, std::int64_t unixSeconds, const LogTendency* change = nullptr);
// {"time":...,"event":"..."} for the changes watch reports.
std::string EventJson(std::string_view event, std::int64_t unixSeconds);

// A value text as a JSON number: the text itself when it is one, else null.
std::string JsonNumber(const std::string& valueText);
std::string JsonString(std::string_view text);
