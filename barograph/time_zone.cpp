#include "barograph/time_zone.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A zone abbreviation: three letters or more, or anything in angle brackets.
bool TakeAbbreviation(std::string_view& s) {
  std::size_t n = 0;
  if (!s.empty() && s.front() == '<') {
    n = s.find('>');
    if (n == std::string_view::npos || n < 4) return false;
    s.remove_prefix(n + 1);
    return true;
  }
  while (n < s.size() && IsLetter(s[n])) ++n;
  if (n < 3) return false;
  s.remove_prefix(n);
  return true;
}

}  // namespace

bool IsPosixTimeZone(std::string_view tz) {
  if (!TakeAbbreviation(tz)) return false;
  if (!tz.empty() && (tz.front() == '+' || tz.front() == '-')) tz.remove_prefix(1);
  // The offset must follow; what comes after it (the summer rule) the
  // library checks itself.
  return !tz.empty() && IsDigit(tz.front());
}
