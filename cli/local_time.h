#pragma once
// Local time for the barograph's gridlines and captions.
#include <cstdint>
#include <ctime>

// The local calendar time of t (seconds since 1970, UTC); 1 when it could
// be told. On Linux it comes from TZ or the system's zone; on Windows from
// a TZ that the C runtime reads, else from Windows' own time zone with each
// year's rules.
int LocalTime(std::int64_t t, std::tm* out);
// What the user should know about where local time comes from, or "": on
// Windows, that a TZ the C runtime cannot read was passed over.
const char* LocalTimeNotice();
