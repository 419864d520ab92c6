#include <windows.h>

#include <cstdlib>
#include <string>

#include "cli/time_zone.h"

std::string LocalZoneName() {
  const char* tz = std::getenv("TZ");
  if (tz && *tz) return tz;
  DYNAMIC_TIME_ZONE_INFORMATION info{};
  if (GetDynamicTimeZoneInformation(&info) == TIME_ZONE_ID_INVALID) return "";
  char name[256];
  const int n = WideCharToMultiByte(CP_UTF8, 0, info.TimeZoneKeyName, -1, name, sizeof name, nullptr, nullptr);
  return n > 1 ? std::string(name, static_cast<std::size_t>(n - 1)) : std::string();
}

bool LocalZoneUnderstood() {
  // The C runtime reads only the POSIX form; an IANA name means UTC to it.
  const char* tz = std::getenv("TZ");
  return !tz || !*tz || IsPosixTimeZone(tz);
}
