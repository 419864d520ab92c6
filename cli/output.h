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

// Each takes the change over the last 3 hours from the log, or null when no
// log was given (it is then left out).

// The window's four rows (caption, value, unit) and the tendency's words.
std::string ReadingRows(const Reading& r, const LogTendency* threeHours = nullptr);
// One line: time, the four values with their units, the tendency's words.
std::string ReadingLine(const Reading& r, std::int64_t unixSeconds, const LogTendency* threeHours = nullptr);
// One JSON object on one line, without the newline. With a log,
// tendency_3h_hpa and tendency_3h are null until it reaches back 3 hours.
std::string ReadingJson(const Reading& r, std::int64_t unixSeconds, const LogTendency* threeHours = nullptr);
// {"time":...,"event":"..."} for the changes watch reports, with
// "detail":"..." when there is one.
std::string EventJson(std::string_view event, std::int64_t unixSeconds, std::string_view detail = {});

// A value text as a JSON number: the text itself when it is one, else null.
std::string JsonNumber(const std::string& valueText);
std::string JsonString(std::string_view text);
