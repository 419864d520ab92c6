#include "log/log_time.h"

#include <chrono>
#include <cstdio>

namespace {

// Exactly `n` digits at `at`.
bool FixedDigits(std::string_view text, std::size_t at, std::size_t n, int* value) {
  int v = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    const int d = DigitValue(text[i]);
    if (d < 0) return false;
    v = v * 10 + d;
  }
  *value = v;
  return true;
}

}  // namespace

std::string IsoUtcTime(std::int64_t unixSeconds) {
  using namespace std::chrono;
  const sys_seconds t{seconds{unixSeconds}};
  const sys_days day = floor<days>(t);
  const year_month_day date{day};
  const hh_mm_ss<seconds> time{t - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

std::int64_t UnixSecondsNow() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

bool ParseLogTime(std::string_view t, std::int64_t* unixSeconds) {
  if (t.size() != 20 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':' || t[19] != 'Z') {
    return false;
  }
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  if (!FixedDigits(t, 0, 4, &y) || !FixedDigits(t, 5, 2, &mo) || !FixedDigits(t, 8, 2, &d) ||
      !FixedDigits(t, 11, 2, &h) || !FixedDigits(t, 14, 2, &mi) || !FixedDigits(t, 17, 2, &s)) {
    return false;
  }
  using namespace std::chrono;
  const year_month_day date{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  if (!date.ok() || h > 23 || mi > 59 || s > 59) return false;
  *unixSeconds = sys_days{date}.time_since_epoch().count() * std::int64_t{86400} + h * 3600 + mi * 60 + s;
  return true;
}
