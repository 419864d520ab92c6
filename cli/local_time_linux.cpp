#include "cli/local_time.h"

int LocalTime(std::int64_t t, std::tm* out) {
  const auto tt = static_cast<std::time_t>(t);
  return localtime_r(&tt, out) ? 1 : 0;
}

const char* LocalTimeNotice() { return ""; }
