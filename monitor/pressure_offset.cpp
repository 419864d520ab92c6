/*
 * Converts an offset between text in hPa and whole pascals, working in integers so that no decimal
 * is lost to rounding.
 */
#include "monitor/pressure_offset.h"

#include <cstdlib>

std::optional<std::int32_t> ParsePressureOffset(std::string_view text) {
  std::size_t at = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) ++at;
  // Digits by hand: no locale, no exponent, no "nan".
  std::int32_t pascals = 0;
  std::size_t digits = 0;
  // Three digits at most keep the sum far from overflow; a fourth is left unread, so the
  // end-of-text check refuses it.
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 3; ++at, ++digits)
    pascals = pascals * 10 + (text[at] - '0');
  if (digits == 0) return std::nullopt;
  pascals *= 100;
  if (at < text.size() && text[at] == '.') {
    ++at;
    std::int32_t scale = 10;
    std::size_t decimals = 0;
    // The first decimal counts 10 Pa, the second 1: "-1.25" gives 100 + 20 + 5, negated at the end
    // to -125.
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9' && decimals < 2; ++at, ++decimals, scale /= 10)
      pascals += (text[at] - '0') * scale;
    if (decimals == 0) return std::nullopt;
  }
  if (at != text.size() || pascals > LargestPressureOffsetPascals) return std::nullopt;
  return negative ? -pascals : pascals;
}

std::string PressureOffsetRangeText() { return "hPa from -50 to 50, with at most two decimals"; }

std::string PressureOffsetText(std::int32_t pascals) {
  const std::int32_t size = std::abs(pascals);
  // The sign is written apart because the division drops it below 1 hPa: -50 gives "-0.5".
  std::string text = (pascals < 0 ? "-" : "+") + std::to_string(size / 100) + '.';
  // One decimal unless the offset has a second.
  text += static_cast<char>('0' + size / 10 % 10);
  if (size % 10 != 0) text += static_cast<char>('0' + size % 10);
  return text;
}
