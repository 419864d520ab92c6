#pragma once
// The name of the local time zone that the barograph's times are drawn in.
#include <string>
#include <string_view>

// "Europe/Berlin" from TZ or the system's setting; "" when nothing names one.
std::string LocalZoneName();

// False when TZ is set to something the C library cannot read, which it
// would silently take as UTC.
bool LocalZoneUnderstood();

// Whether `tz` has the POSIX form the C library reads without any file:
// "EST5EDT", "UTC0", "<+03>-3".
bool IsPosixTimeZone(std::string_view tz);
