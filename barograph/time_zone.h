#pragma once
// The local time zone that the barograph's times are drawn in: its name,
// and local time itself.
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

// The local calendar time of t (seconds since 1970, UTC); 1 when it could
// be told. On Linux it comes from TZ or the system's zone; on Windows from
// a TZ that the C runtime reads, else from Windows' own time zone with each
// year's rules.
int LocalTime(std::int64_t t, std::tm* out);

// "Europe/Berlin" from TZ or the system's setting; "" when nothing names one.
std::string LocalZoneName();

// False when TZ is set to something the C library cannot read, which it
// would silently take as UTC.
bool LocalZoneUnderstood();
// What plot says when the zone is not understood: that the times are in
// UTC (Linux) or in Windows' own time zone (Windows).
std::string LocalZoneNotice();

// Whether `tz` has the POSIX form the C library reads without any file:
// "EST5EDT", "UTC0", "<+03>-3".
bool IsPosixTimeZone(std::string_view tz);
