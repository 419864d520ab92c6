#pragma once
// The reader's texts: a reading as the window's rows, as one line, as JSON.
#include <cstdint>
#include <string>
#include <string_view>

#include "cli/reading.h"

// 2026-12-21T03:05:00Z for a count of seconds since 1970 (UTC).
std::string IsoUtcTime(std::int64_t unixSeconds);
std::int64_t UnixSecondsNow();

// The window's four rows (caption, value, unit) and the tendency's words.
std::string ReadingRows(const Reading& r);
// One line: time, the four values with their units, the tendency's words.
std::string ReadingLine(const Reading& r, std::int64_t unixSeconds);
// One JSON object on one line, without the newline.
std::string ReadingJson(const Reading& r, std::int64_t unixSeconds);
// {"time":...,"event":"..."} for the changes watch reports.
std::string EventJson(std::string_view event, std::int64_t unixSeconds);

// A value text as a JSON number: the text itself when it is one, else null.
std::string JsonNumber(const std::string& valueText);
std::string JsonString(std::string_view text);
