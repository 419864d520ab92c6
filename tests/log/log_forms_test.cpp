// One small log in the forms it meets: as the writer writes it, saved again
// by a spreadsheet, with Windows' line ends, cut short by a crash and with
// junk rows. Each must give the same rows and the same 3-hour change.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log/log_reader.h"
#include "log/log_tendency.h"
#include "tests/log/log_test_support.h"

using namespace plot_test;

namespace {

// 2026-12-21T03:00:00Z, the log's last second.
constexpr std::int64_t Now = Dec21 + 3 * 3600;

const char* const Written =
    "time,pressure_pa,pressure_mmhg,pressure_hpa,altitude_m,temperature_c\n"
    "2026-12-21T00:00:00Z,100500,753.8,1005.0,68.9,20.0\n"
    "2026-12-21T01:30:00Z,100300,752.3,1003.0,85.7,19.5\n"
    "2026-12-21T02:59:30Z,100010,750.1,1000.1,110.1,-3.0\n"
    "2026-12-21T03:00:00Z,99990,750.0,999.9,111.7,-0.0\n";

// The same after LibreOffice 7.4 opened it and saved it as CSV again: the
// header kept, whole numbers without ".0", "-0.0" as "0".
const char* const Spreadsheet =
    "time,pressure_pa,pressure_mmhg,pressure_hpa,altitude_m,temperature_c\n"
    "2026-12-21T00:00:00Z,100500,753.8,1005,68.9,20\n"
    "2026-12-21T01:30:00Z,100300,752.3,1003,85.7,19.5\n"
    "2026-12-21T02:59:30Z,100010,750.1,1000.1,110.1,-3\n"
    "2026-12-21T03:00:00Z,99990,750,999.9,111.7,0\n";

// A row a crash cut inside its temperature ("2" of "21.5"): with its line
// end it would be a whole row, at the last second and 10 hPa lower.
const char* const CutRow = "2026-12-21T03:00:00Z,99000,742.5,990.0,195.4,2";

// The written log with lines that are not rows among its rows.
const char* const WithJunk =
    "time,pressure_pa,pressure_mmhg,pressure_hpa,altitude_m,temperature_c\n"
    "2026-12-21T00:00:00Z,100500,753.8,1005.0,68.9,20.0\n"
    "hello\n"
    "\n"
    "2026-12-21T01:00:00Z,high,752.3,1003.0,85.7,19.5\n"
    "2026-12-21T01:30:00Z,100300,752.3,1003.0,85.7,19.5\n"
    "note,taken,by,hand,at,the,window\n"
    "2026-12-21T02:59:30Z,100010,750.1,1000.1,110.1,-3.0\n"
    "2026-12-21T03:00:00Z,99990,750.0,999.9,111.7,-0.0\n";

// That one saved by LibreOffice: its widest line, of seven fields, has every
// other line padded with an empty field, the header too.
const char* const WithJunkSpreadsheet =
    "time,pressure_pa,pressure_mmhg,pressure_hpa,altitude_m,temperature_c,\n"
    "2026-12-21T00:00:00Z,100500,753.8,1005,68.9,20,\n"
    "hello,,,,,,\n"
    ",,,,,,\n"
    "2026-12-21T01:00:00Z,high,752.3,1003,85.7,19.5,\n"
    "2026-12-21T01:30:00Z,100300,752.3,1003,85.7,19.5,\n"
    "note,taken,by,hand,at,the,window\n"
    "2026-12-21T02:59:30Z,100010,750.1,1000.1,110.1,-3,\n"
    "2026-12-21T03:00:00Z,99990,750,999.9,111.7,0,\n";

// With a number format of two decimals.
const char* const TwoDecimals =
    "time,pressure_pa,pressure_mmhg,pressure_hpa,altitude_m,temperature_c\n"
    "2026-12-21T00:00:00Z,100500.00,753.79,1005.00,68.91,20.00\n"
    "2026-12-21T01:30:00Z,100300.00,752.29,1003.00,85.69,19.50\n"
    "2026-12-21T02:59:30Z,100010.00,750.12,1000.10,110.06,-3.00\n"
    "2026-12-21T03:00:00Z,99990.00,749.96,999.90,111.74,0.00\n";

std::string Crlf(std::string text) {
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2)) text.insert(at, "\r");
  return text;
}

struct Taken {
  std::int64_t Time;
  std::int32_t Pa;
  double Celsius;
  bool operator==(const Taken&) const = default;
};

void PrintTo(const Taken& t, std::ostream* out) { *out << "{" << t.Time << ", " << t.Pa << ", " << t.Celsius << "}"; }

TEST(LogForms, EachFormGivesTheSameRowsAndTheSameThreeHourChange) {
  const std::vector<Taken> rows = {
      {Dec21, 100500, 20.0}, {Dec21 + 5400, 100300, 19.5}, {Dec21 + 10770, 100010, -3.0}, {Dec21 + 10800, 99990, 0.0}};
  const struct {
    const char* name;
    std::string bytes;
    std::int64_t notRows, firstLine;
    bool cut;
  } cases[] = {
      {"as written", Written, 0, 0, false},
      {"as written, with Windows' line ends", Crlf(Written), 0, 0, false},
      {"saved by a spreadsheet", Spreadsheet, 0, 0, false},
      {"saved by a spreadsheet on Windows", Crlf(Spreadsheet), 0, 0, false},
      {"saved by Excel as CSV UTF-8", "\xEF\xBB\xBF" + Crlf(Spreadsheet), 0, 0, false},
      {"saved with two decimals", TwoDecimals, 0, 0, false},
      {"as written, then cut by a crash", Written + std::string(CutRow), 0, 0, true},
      {"saved by a spreadsheet, then cut by a crash", Crlf(Spreadsheet) + CutRow, 0, 0, true},
      {"cut inside its line end", Crlf(Spreadsheet) + CutRow + "\r", 0, 0, true},
      {"with junk rows", WithJunk, 4, 3, false},
      {"with junk rows, saved by a spreadsheet", WithJunkSpreadsheet, 4, 3, false},
      {"with junk rows, saved by a spreadsheet on Windows, then cut", Crlf(WithJunkSpreadsheet) + CutRow, 4, 3, true},
  };
  TempDir dir;
  for (const auto& c : cases) {
    const std::string path = dir.File("log.csv", c.bytes);
    std::vector<Taken> got;
    LogScanCounts counts{};
    const auto take = [&](const LogRow& r) { got.push_back({r.Time, r.PressurePa, r.TemperatureC}); };
    ASSERT_EQ(ScanLogFile(path.c_str(), take, &counts, Later), LogScanDone) << c.name;
    EXPECT_EQ(got, rows) << c.name;
    EXPECT_EQ(counts.Garbage, c.notRows) << c.name;
    EXPECT_EQ(counts.FirstGarbageLine, c.firstLine) << c.name;
    EXPECT_EQ(counts.PartialLastLine, c.cut) << c.name;
    EXPECT_EQ(counts.OutOfOrder + counts.Future, 0) << c.name;

    // 1005.0 hPa three hours ago, 1003.0 at half-way, the mean of the last
    // minute's two rows 1000.0 now: falling 5.0 hPa, faster in the second
    // half (WMO code 8). The cut row, taken, would make it -8.3.
    LogScanCounts skipped{};
    const ThreeHourTendency change = ThreeHourTendencyFromLog(path.c_str(), Now, &skipped);
    EXPECT_TRUE(change.Known) << c.name;
    EXPECT_EQ(change.ChangeTenthsHpa, -50) << c.name;
    EXPECT_EQ(change.Code, 8) << c.name;
    EXPECT_EQ(skipped.Garbage, c.notRows) << c.name;
    EXPECT_EQ(skipped.PartialLastLine, c.cut) << c.name;
  }
}

TEST(LogForms, WhatWasSkippedIsToldInOneSentence) {
  const auto counts = [](std::int64_t garbage, std::int64_t firstLine, std::int64_t outOfOrder, std::int64_t future,
                         bool cut) {
    LogScanCounts c{};
    c.Garbage = garbage;
    c.FirstGarbageLine = firstLine;
    c.OutOfOrder = outOfOrder;
    c.Future = future;
    c.PartialLastLine = cut;
    c.HeaderSeen = true;
    return c;
  };
  const struct {
    LogScanCounts counts;
    const char* text;
  } cases[] = {
      {counts(0, 0, 0, 0, false), ""},
      {counts(5, 31, 0, 0, false), "skipped 5 rows of log.csv that are not log rows (the first on line 31)"},
      {counts(1, 7, 0, 0, false), "skipped 1 row of log.csv that is not a log row (on line 7)"},
      // Read from the middle of a long file, the line is not known.
      {counts(2, 0, 0, 0, false), "skipped 2 rows of log.csv that are not log rows"},
      {counts(0, 0, 1, 0, false), "skipped 1 row of log.csv out of time order"},
      {counts(0, 0, 0, 3, false), "skipped 3 rows of log.csv dated in the future"},
      {counts(0, 0, 0, 0, true), "skipped 1 row of log.csv cut short at the end of the file"},
      {counts(2, 4, 0, 0, true),
       "skipped 3 rows of log.csv: 2 that are not log rows (the first on line 4) and 1 cut short at the end of the "
       "file"},
      {counts(5, 31, 1, 2, true),
       "skipped 9 rows of log.csv: 5 that are not log rows (the first on line 31), 1 out of time order, 2 dated in the "
       "future and 1 cut short at the end of the file"},
  };
  for (const auto& c : cases) EXPECT_EQ(SkippedRowsText(c.counts, "log.csv"), c.text);
}

}  // namespace
