#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>

#include "barograph/time_zone.h"

namespace {

std::string AfterZoneinfo(const std::string& path) {
  const std::size_t at = path.rfind("zoneinfo/");
  return at == std::string::npos ? path : path.substr(at + 9);
}

bool IsFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// TZ without glibc's optional leading colon; "" when unset or empty.
std::string ZoneVariable() {
  const char* tz = std::getenv("TZ");
  std::string s = tz ? tz : "";
  if (!s.empty() && s.front() == ':') s.erase(0, 1);
  return s;
}

}  // namespace

std::string LocalZoneName() {
  // An empty TZ, or ":" alone, is UTC to the C library, not the system's zone.
  if (std::getenv("TZ")) {
    const std::string name = AfterZoneinfo(ZoneVariable());
    return name.empty() ? "UTC" : name;
  }
  char target[4096];
  const ssize_t n = readlink("/etc/localtime", target, sizeof target - 1);
  if (n > 0) return AfterZoneinfo(std::string(target, static_cast<std::size_t>(n)));
  std::ifstream file("/etc/timezone");
  std::string name;
  std::getline(file, name);
  return name;
}

bool LocalZoneUnderstood() {
  const char* set = std::getenv("TZ");
  if (!set || !*set) return true;  // the system's own setting
  const std::string tz = ZoneVariable();
  if (tz.empty()) return true;  // ":" alone: UTC, as asked
  if (tz.front() == '/') return IsFile(tz);
  const char* dir = std::getenv("TZDIR");
  if (IsFile(std::string(dir && *dir ? dir : "/usr/share/zoneinfo") + "/" + tz)) return true;
  return IsPosixTimeZone(tz);
}

int LocalTime(std::int64_t t, std::tm* out) {
  const auto tt = static_cast<std::time_t>(t);
  return localtime_r(&tt, out) ? 1 : 0;
}

std::string LocalZoneNotice() {
  const char* tz = std::getenv("TZ");
  return "TZ=\"" + std::string(tz ? tz : "") + "\" names no time zone known here; the times are drawn in UTC";
}
