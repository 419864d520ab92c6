#include "log/log_format.h"

#include <cstdio>

#include "log/log_time.h"

std::string ForeignStartText(std::string_view head) {
  if (head.substr(0, 2) == "\xFF\xFE" || head.substr(0, 2) == "\xFE\xFF") {
    return "it starts with a UTF-16 byte-order mark (it is not UTF-8 text; save it as CSV UTF-8)";
  }
  std::string text;
  if (SkipByteOrderMark(head)) text = "it starts with a byte-order mark, and ";
  const std::size_t end = head.find_first_of("\r\n");
  std::string_view line = head.substr(0, end);
  // Without a line end in head the line may go on past it, so exactly 60 bytes count as cut too.
  const bool cut = line.size() > 60 || (end == std::string_view::npos && !line.empty() && line.size() >= 60);
  if (line.size() > 60) line = line.substr(0, 60);
  std::string shown;
  for (const char c : line) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and escaped as control
    // characters.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", u);
      shown += escape;
    } else {
      shown += c;
    }
  }
  if (cut) shown += "...";
  return text + "line 1 is \"" + shown + "\", not \"" + CsvLogHeader + "\"";
}

std::string CsvRow(const Reading& r, std::int64_t unixSeconds) {
  // ParseRow reads fields by position, so this order must match CsvLogHeader.
  return IsoUtcTime(unixSeconds) + ',' + std::to_string(r.PressurePascals) + ',' + ValueText(r.PressureMmHg) + ',' +
         ValueText(r.PressureHpa) + ',' + ValueText(r.AltitudeMetres) + ',' +
         ValueText(static_cast<double>(r.TemperatureCelsius)) + '\n';
}
