#include <windows.h>

#include <cstdlib>
#include <string>

#include "barograph/time_zone.h"
#include "log/system_text.h"

namespace {

// TZ as the C runtime would take it, or null when it is not set.
const char* TzSetting() {
  const char* tz = std::getenv("TZ");
  return tz && *tz ? tz : nullptr;
}

using GetDynamicTimeZoneInformationCall = DWORD(WINAPI*)(DYNAMIC_TIME_ZONE_INFORMATION*);
using GetTimeZoneInformationForYearCall = BOOL(WINAPI*)(USHORT, DYNAMIC_TIME_ZONE_INFORMATION*, TIME_ZONE_INFORMATION*);

// Windows' time zone, read once, with the rules of one year at a time. The
// dynamic record (Vista SP1 and later) holds each year's rules; without it
// the present rules stand for every year.
struct SystemZone {
  bool Read = false;
  bool Dynamic = false;
  DYNAMIC_TIME_ZONE_INFORMATION DynamicZone = {};
  GetTimeZoneInformationForYearCall ForYear = nullptr;
  TIME_ZONE_INFORMATION Present = {};
  int Year = 0;  // whose rules Rules holds
  TIME_ZONE_INFORMATION Rules = {};
};
SystemZone Zone;

void ReadSystemZone() {
  if (Zone.Read) return;
  Zone.Read = true;
  if (const HMODULE kernel = GetModuleHandleW(L"kernel32.dll")) {
    const auto get = reinterpret_cast<GetDynamicTimeZoneInformationCall>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "GetDynamicTimeZoneInformation")));
    Zone.ForYear = reinterpret_cast<GetTimeZoneInformationForYearCall>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "GetTimeZoneInformationForYear")));
    Zone.Dynamic = get && get(&Zone.DynamicZone) != TIME_ZONE_ID_INVALID;
  }
  if (GetTimeZoneInformation(&Zone.Present) == TIME_ZONE_ID_INVALID) Zone.Present = {};
}

// The zone's rules for a year: the year's own where Windows keeps them.
const TIME_ZONE_INFORMATION& RulesFor(int year) {
  if (!Zone.Dynamic || !Zone.ForYear) return Zone.Present;
  if (Zone.Year != year) {
    if (!Zone.ForYear(static_cast<USHORT>(year), &Zone.DynamicZone, &Zone.Rules)) Zone.Rules = Zone.Present;
    Zone.Year = year;
  }
  return Zone.Rules;
}

int DaysBeforeMonth(int year, int month) {
  static const int days[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return days[month - 1] + (leap && month > 2 ? 1 : 0);
}

int SystemLocalTime(std::int64_t t, std::tm* out) {
  // FILETIME counts 100 ns from 1601; SYSTEMTIME ends with the year 30827.
  constexpr std::int64_t From1601 = 11644473600;
  if (t < -From1601 || t > 910692730000) return 0;
  const auto ticks = static_cast<std::uint64_t>(t + From1601) * 10000000u;
  const FILETIME file = {static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
  SYSTEMTIME utc = {}, local = {};
  if (!FileTimeToSystemTime(&file, &utc)) return 0;
  ReadSystemZone();
  // The rules of the local year, which differs from the UTC one only in
  // the hours around New Year.
  if (!SystemTimeToTzSpecificLocalTime(&RulesFor(utc.wYear), &utc, &local)) return 0;
  if (local.wYear != utc.wYear && !SystemTimeToTzSpecificLocalTime(&RulesFor(local.wYear), &utc, &local)) return 0;
  *out = {};
  out->tm_year = local.wYear - 1900;
  out->tm_mon = local.wMonth - 1;
  out->tm_mday = local.wDay;
  out->tm_hour = local.wHour;
  out->tm_min = local.wMinute;
  out->tm_sec = local.wSecond;
  out->tm_wday = local.wDayOfWeek;
  out->tm_yday = DaysBeforeMonth(local.wYear, local.wMonth) + local.wDay - 1;
  out->tm_isdst = -1;
  return 1;
}

}  // namespace

int LocalTime(std::int64_t t, std::tm* out) {
  const char* tz = TzSetting();
  // The C runtime reads TZ only in the POSIX form; anything else, such as
  // "Europe/Moscow", it would take for UTC without a word.
  if (!tz || !IsPosixTimeZone(tz)) return SystemLocalTime(t, out);
  // A TZ such as "MSK-3" or "EST5EDT", as the C runtime reads it.
  const auto tt = static_cast<__time64_t>(t);
  return _localtime64_s(out, &tt) == 0 ? 1 : 0;
}

std::string LocalZoneName() {
  // The zone the times are drawn in: TZ when the C runtime reads it, else
  // Windows' own.
  if (const char* tz = TzSetting(); tz && IsPosixTimeZone(tz)) return tz;
  ReadSystemZone();
  return Zone.Dynamic ? Utf8FromWide(Zone.DynamicZone.TimeZoneKeyName) : "";
}

bool LocalZoneUnderstood() {
  const char* tz = TzSetting();
  return !tz || IsPosixTimeZone(tz);
}

std::string LocalZoneNotice() {
  const char* tz = TzSetting();
  return "TZ=\"" + std::string(tz ? tz : "") +
         "\" names no time zone known here (Windows programs read TZ only as, say, MSK-3); the times are drawn in "
         "Windows' own time zone, " +
         LocalZoneName();
}
