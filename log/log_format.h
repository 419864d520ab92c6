#pragma once
// The log's form, shared by its writer and its reader: the header line, the
// byte-order mark a spreadsheet may put before it, a reading's row and how
// long a row can be.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "monitor/reading.h"

inline constexpr char CsvLogHeader[] = "time,pressure_pa,pressure_mmhg,pressure_hpa,altitude_m,temperature_c";
// The header line without its line end, perhaps with empty fields after it:
// a spreadsheet pads every line to its widest.
inline bool IsCsvLogHeader(std::string_view line) {
  if (!line.starts_with(CsvLogHeader)) return false;
  line.remove_prefix(sizeof CsvLogHeader - 1);
  return line.find_first_not_of(',') == std::string_view::npos;
}
// A UTF-8 byte-order mark, as Excel saves one before the header: accepted there.
inline constexpr std::string_view Utf8ByteOrderMark = "\xEF\xBB\xBF";
// Takes a byte-order mark off the front of text; true when there was one.
inline bool SkipByteOrderMark(std::string_view& text) {
  if (!text.starts_with(Utf8ByteOrderMark)) return false;
  text.remove_prefix(Utf8ByteOrderMark.size());
  return true;
}

// 2026-12-21T03:05:00Z,100000,750.0,1000.0,110.9,23.5 and its newline: the
// time, the pascals, then mmHg, hPa, metres and degrees in the window's texts.
std::string CsvRow(const Reading& r, std::int64_t unixSeconds);

// No row is longer than this; a longer line is never taken as one.
inline constexpr std::size_t LogLongestLine = 160;

// Why the first bytes of a file are not the log's header, in words: that it
// starts with a byte-order mark, and what its line 1 is.
std::string ForeignStartText(std::string_view head);
