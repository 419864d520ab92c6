#pragma once
// The log's time: whole seconds in UTC, 2026-12-21T03:05:00Z.
#include <cstdint>
#include <string>
#include <string_view>

// 2026-12-21T03:05:00Z for a count of seconds since 1970 (UTC).
std::string IsoUtcTime(std::int64_t unixSeconds);
std::int64_t UnixSecondsNow();

// The value of a decimal digit; -1 for any other character.
inline int DigitValue(char c) { return c >= '0' && c <= '9' ? c - '0' : -1; }

// The time as the log writes it: true and the Unix time, or false for
// anything else.
bool ParseLogTime(std::string_view text, std::int64_t* unixSeconds);
