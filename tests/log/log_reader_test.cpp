#include "log/log_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tests/log/log_test_support.h"

using namespace plot_test;

namespace {

TEST(LogReaderTime, WholeSecondsUtcOnly) {
  // Unix times from `date -u -d ... +%s`.
  const struct {
    const char* text;
    int ok;
    std::int64_t seconds;
  } cases[] = {
      {"1970-01-01T00:00:00Z", 1, 0},
      {"2026-12-21T03:05:00Z", 1, 1797822300},
      {"2024-02-29T23:59:59Z", 1, 1709251199},
      {"2000-03-01T00:00:00Z", 1, 951868800},
      {"1969-12-31T23:59:59Z", 1, -1},
      {"9999-12-31T23:59:59Z", 1, 253402300799},
      {"0000-01-01T00:00:00Z", 1, -62167219200},
      {"2023-02-29T00:00:00Z", 0, 0},  // not a leap year
      {"2100-02-29T00:00:00Z", 0, 0},
      {"2026-13-01T00:00:00Z", 0, 0},
      {"2026-00-01T00:00:00Z", 0, 0},
      {"2026-04-31T00:00:00Z", 0, 0},
      {"2026-12-21T24:00:00Z", 0, 0},
      {"2026-12-21T03:60:00Z", 0, 0},
      {"2026-12-21T03:05:60Z", 0, 0},
      {"2026-12-21 03:05:00Z", 0, 0},
      {"2026-12-21t03:05:00Z", 0, 0},
      {"2026-12-21T03:05:00", 0, 0},
      {"2026-12-21T03:05:00+00:00", 0, 0},
      {"2026-12-21T03:05:00.5Z", 0, 0},
      {"2026-12-2XT03:05:00Z", 0, 0},
      {"+026-12-21T03:05:00Z", 0, 0},
      {"", 0, 0},
  };
  for (const auto& c : cases) {
    std::int64_t t = 12345;
    EXPECT_EQ(ParseLogTime(c.text, &t), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(t, c.seconds) << c.text;
    }
  }
}

TEST(LogReaderRow, TakesWhatTheWriterAndASpreadsheetWriteAndNothingElse) {
  const struct {
    const char* line;
    int ok;
    std::int32_t pa;
    double temperature;
  } cases[] = {
      {"2026-12-21T03:05:00Z,100000,750.0,1000.0,110.9,23.5", 1, 100000, 23.5},
      {"2026-12-21T03:05:00Z,98000,735.0,980.0,280.6,-0.5", 1, 98000, -0.5},
      {"2026-12-21T03:05:00Z,101325,760.0,1013.3,0.0,-3276.8", 1, 101325, -3276.8},
      {"2026-12-21T03:05:00Z,101325,760.0,1013.2,0.0,3276.7", 1, 101325, 3276.7},  // either half-way rounding
      {"2026-12-21T03:05:00Z,0,0.0,0.0,44330.0,0.0", 1, 0, 0.0},
      {"2026-12-21T03:05:00Z,-100,-0.8,-1.0,NaN,0.0", 1, -100, 0.0},
      {"2026-12-21T03:05:00Z,-1,-0.0,-0.0,NaN,-0.0", 1, -1, 0.0},
      {"2026-12-21T03:05:00Z,2147483647,16106986.3,21474836.5,-250757.1,23.5", 1, 2147483647, 23.5},
      // The mmHg, hPa and altitude as another tool or a spreadsheet writes
      // them: another rounding, no decimals, more decimals, nothing.
      {"2026-12-21T03:05:00Z,100000,750.0,999.0,110.9,23.5", 1, 100000, 23.5},
      {"2026-12-21T03:05:00Z,100000,750.1,1000.0,110.9,23.5", 1, 100000, 23.5},
      {"2026-12-21T03:05:00Z,100000,750,1000,111,23.5", 1, 100000, 23.5},
      {"2026-12-21T03:05:00Z,100000,750.06,1000.00,110.93,23.5", 1, 100000, 23.5},
      {"2026-12-21T03:05:00Z,100000,,,,23.5", 1, 100000, 23.5},
      {"2026-12-21T03:05:00Z,100000,750.,1000.0,-1.5,23.5", 1, 100000, 23.5},
      // The pascals and the temperature as a spreadsheet saves them: whole
      // numbers without ".0", more decimals, and the empty fields it pads a
      // row with when another line of the file is wider.
      {"2026-12-21T03:05:00Z,100000,750,1000,110.9,23", 1, 100000, 23.0},
      {"2026-12-21T03:05:00Z,100000,750,1000,110.9,-12", 1, 100000, -12.0},
      {"2026-12-21T03:05:00Z,100000,750,1000,110.9,0", 1, 100000, 0.0},
      {"2026-12-21T03:05:00Z,100000,750,1000,110.9,2", 1, 100000, 2.0},
      {"2026-12-21T03:05:00Z,100000,750.0,1000.0,110.9,23.50", 1, 100000, 23.5},
      {"2026-12-21T03:05:00Z,100000,750.0,1000.0,110.9,21.25", 1, 100000, 21.25},
      {"2026-12-21T03:05:00Z,100000,750.0,1000.0,110.9,-0.125", 1, 100000, -0.125},
      {"2026-12-21T03:05:00Z,100000.0,750.0,1000.0,110.9,23.5", 1, 100000, 23.5},
      {"2026-12-21T03:05:00Z,100000.00,750.0,1000.0,110.9,23.5", 1, 100000, 23.5},
      {"2026-12-21T03:05:00Z,99999.5,750.0,1000.0,110.9,23.5", 1, 100000, 23.5},  // to the nearest pascal
      {"2026-12-21T03:05:00Z,100000.49,750.0,1000.0,110.9,23.5", 1, 100000, 23.5},
      {"2026-12-21T03:05:00Z,-100.5,-0.8,-1.0,NaN,0.0", 1, -101, 0.0},
      {"2026-12-21T03:05:00Z,-0,0.0,0.0,44330.0,23.5", 1, 0, 23.5},
      // More digits than a double keeps.
      {"2026-12-21T03:05:00Z,100000.49999999999999999,750.0,1000.0,110.9,23.500000000000000001", 1, 100000, 23.5},
      {"2026-12-21T03:05:00Z,99999.500000000000000001,750.0,1000.0,110.9,-0.10000000000000000555", 1, 100000, -0.1},
      {"2026-12-21T03:05:00Z,100000,750.0,1000.0,110.9,3276.699999999999", 1, 100000, 3276.699999999999},
      {"2026-12-21T03:05:00Z,100000,750.0,1000.0,110.9,23.5,", 1, 100000, 23.5},
      {"2026-12-21T03:05:00Z,100000,750,1000,110.9,23,,,", 1, 100000, 23.0},
      // Not numbers at all.
      {"2026-12-21T03:05:00Z,100000,750.0,1000.0,high,23.5", 0, 0, 0},
      {"2026-12-21T03:05:00Z,100000,-,1000.0,110.9,23.5", 0, 0, 0},
      {"2026-12-21T03:05:00Z,100000,7 50,1000.0,110.9,23.5", 0, 0, 0},
      // Fields missing, or a full stop with nothing after it.
      {"2026-12-21T03:05:00Z,100000,750.0,1000.0,110.9,23.", 0, 0, 0},
      {"2026-12-21T03:05:00Z,100000.,750.0,1000.0,110.9,23.5", 0, 0, 0},
      {"2026-12-21T03:05:00Z,100000,750.0,1000.0,110.9,", 0, 0, 0},
      {"2026-12-21T03:05:00Z,100000,750.0,1000.0,110.9,-", 0, 0, 0},
      {"2026-12-21T03:05:00Z,100000,750.0,1000.0,110.9", 0, 0, 0},
      {"2026-12-21T03:05:00Z,10000", 0, 0, 0},
      {"2026-12-21T03:05:00Z,,750.0,1000.0,110.9,23.5", 0, 0, 0},
      // Not as a number is written in a CSV file.
      {"2026-12-21T03:05:00Z,100000,750.0,1000.0,110.9,23.5,x", 0, 0, 0},
      {"2026-12-21T03:05:00Z,100000,750.0,1000.0,110.9,23,5", 0, 0, 0},
      {"2026-12-21T03:05:00Z,100000,750.0,1000.0,110.9,23.5.1", 0, 0, 0},
      {"2026-12-21T03:05:00Z,1e5,750.0,1000.0,110.9,23.5", 0, 0, 0},
      {"2026-12-21T03:05:00Z,100000,750.0,1000.0,110.9,2e1", 0, 0, 0},
      {"2026-12-21T03:05:00Z,0100000,750.0,1000.0,110.9,23.5", 0, 0, 0},
      {"2026-12-21T03:05:00Z,+100000,750.0,1000.0,110.9,23.5", 0, 0, 0},
      {"2026-12-21T03:05:00Z,100000,750.0,1000.0,110.9, 23.5", 0, 0, 0},
      {"2026-12-21T03:05:00Z,100000,750.0,1000.0,110.9,23.5 ", 0, 0, 0},
      {"2026-12-21T03:05:00Z,100000,750.0,1000.0,110.9,023.5", 0, 0, 0},
      {"2026-12-21T03:05:00Z,100000,750.0,1000.0,110.9,.5", 0, 0, 0},
      {"2026-12-21T03:05:00Z,100000,750.0,1000.0,110.9,NaN", 0, 0, 0},
      {"2026-12-21T03:05:00Z,\"100000\",750.0,1000.0,110.9,23.5", 0, 0, 0},
      // Beyond the barometer's 16 bits of tenths, and beyond 32 bits of pascals.
      {"2026-12-21T03:05:00Z,100000,750.0,1000.0,110.9,3276.8", 0, 0, 0},
      {"2026-12-21T03:05:00Z,100000,750.0,1000.0,110.9,3276.75", 0, 0, 0},
      {"2026-12-21T03:05:00Z,100000,750.0,1000.0,110.9,-3276.85", 0, 0, 0},
      {"2026-12-21T03:05:00Z,100000,750.0,1000.0,110.9,10000", 0, 0, 0},
      {"2026-12-21T03:05:00Z,2147483648,16106986.4,21474836.5,-250757.1,23.5", 0, 0, 0},
      {"2026-12-21T03:05:00Z,2147483647.5,16106986.4,21474836.5,-250757.1,23.5", 0, 0, 0},
      {"2026-12-21T03:05:00Z,99999999999,750.0,1000.0,110.9,23.5", 0, 0, 0},
      {"2026-12-21T03:05:00,100000,750.0,1000.0,110.9,23.5", 0, 0, 0},
      {"time,pressure_pa,pressure_mmhg,pressure_hpa,altitude_m,temperature_c", 0, 0, 0},
      {",,,,,", 0, 0, 0},
      {"", 0, 0, 0},
  };
  for (const auto& c : cases) {
    LogRow row{-7, -7, -7};
    EXPECT_EQ(ParseLogRow(c.line, &row), c.ok) << c.line;
    if (!c.ok) continue;
    EXPECT_EQ(row.Time, 1797822300) << c.line;
    EXPECT_EQ(row.PressurePa, c.pa) << c.line;
    EXPECT_DOUBLE_EQ(row.TemperatureC, c.temperature) << c.line;
  }
}

struct Collected {
  std::vector<LogRow> Rows;
};

LogRowSink Collector(Collected& c) {
  return [&c](const LogRow& row) { c.Rows.push_back(row); };
}

// Every row that can be taken is taken; what cannot is counted by its kind.
TEST(LogReaderScan, EveryRowThatCanBeTakenIsTakenAndTheRestCounted) {
  const std::int64_t t = Dec21;
  const std::string a = Row(t, 100000), b = Row(t + 60, 100100), c = Row(t + 120, 100200), d = Row(t + 180, 100300);
  const std::string cut = Row(t + 240, 100400);
  const auto crlf = [](std::string row) { return row.insert(row.size() - 1, "\r"); };
  // A clock 1 day ahead for one row, and one in 2100, against a scan whose
  // "now" is an hour after the log.
  const std::string ahead = Row(t + 86400, 100900), in2100 = "2100-01-01T00:00:00Z,100900,756.8,1009.0,35.5,21.5\n";
  const std::int64_t notAfter = t + 3600;
  const struct {
    const char* name;
    std::string bytes;
    LogScanResult result;
    std::vector<std::int32_t> pressures;
    std::int64_t garbage, outOfOrder, future;
    int partial, header;
    std::int64_t firstGarbageLine;
  } cases[] = {
      // A row a case, as written.
      // clang-format off
      {"empty file", "", LogScanDone, {}, 0, 0, 0, 0, 0, 0},
      {"header only", Header, LogScanDone, {}, 0, 0, 0, 0, 1, 0},
      {"header without its line end", std::string(Header, std::strlen(Header) - 1), LogScanDone, {}, 0, 0, 0, 0, 1, 0},
      {"header cut short", "time,pressure_pa,press", LogScanDone, {}, 0, 0, 0, 1, 0, 0},
      {"rows", Header + a + b + c, LogScanDone, {100000, 100100, 100200}, 0, 0, 0, 0, 1, 0},
      {"Windows line ends", crlf(Header) + crlf(a) + crlf(b), LogScanDone, {100000, 100100}, 0, 0, 0, 0, 1, 0},
      {"a byte-order mark before the header", "\xEF\xBB\xBF" + std::string(Header) + a, LogScanDone, {100000}, 0, 0, 0,
       0, 1, 0},
      {"a byte-order mark and Windows line ends", "\xEF\xBB\xBF" + crlf(Header) + crlf(a), LogScanDone, {100000}, 0, 0,
       0, 0, 1, 0},
      {"a spreadsheet's numbers", Header + a + "2026-12-21T00:01:00Z,100100,750.8,1001,111,23.5\n" + c, LogScanDone,
       {100000, 100100, 100200}, 0, 0, 0, 0, 1, 0},
      {"foreign header", "date,temp\n" + a, LogScanForeignHeader, {}, 0, 0, 0, 0, 0, 0},
      {"header with a different column", "time,pressure_pa,pressure_mmhg,pressure_hpa,altitude_m,humidity\n" + a,
       LogScanForeignHeader, {}, 0, 0, 0, 0, 0, 0},
      {"a row where the header should be", a + b, LogScanForeignHeader, {}, 0, 0, 0, 0, 0, 0},
      {"binary", std::string("\x89PNG\r\n\x1a\n\0\0\0", 11), LogScanForeignHeader, {}, 0, 0, 0, 0, 0, 0},
      {"garbage lines", Header + a + "hello\n" + b + "\n" + std::string(5000, 'x') + "\n" + c + "1,2,3\n",
       LogScanDone, {100000, 100100, 100200}, 4, 0, 0, 0, 1, 3},
      {"one row goes back in time", Header + a + c + b + d, LogScanDone, {100000, 100100, 100300}, 0, 1, 0, 0, 1, 0},
      {"one row far ahead", Header + a + ahead + b + c, LogScanDone, {100000, 100100, 100200}, 0, 0, 1, 0, 1, 0},
      {"one row in 2100, then more", Header + a + in2100 + b + c + d, LogScanDone, {100000, 100100, 100200, 100300}, 0,
       0, 1, 0, 1, 0},
      {"one row too late, within the clock", Header + a + Row(t + 1800, 100900) + b + c, LogScanDone,
       {100000, 100100, 100200}, 0, 1, 0, 0, 1, 0},
      {"one row too early", Header + a + b + Row(t - 600, 100900) + c, LogScanDone, {100000, 100100, 100200}, 0, 1, 0,
       0, 1, 0},
      {"a clock without its battery: 1970, then set", Header + Row(0, 99000) + Row(60, 99010) + a, LogScanDone,
       {99000, 99010, 100000}, 0, 0, 0, 0, 1, 0},
      {"same second twice", Header + a + a, LogScanDone, {100000, 100000}, 0, 0, 0, 0, 1, 0},
      {"a whole row without its line end", Header + a + cut.substr(0, cut.size() - 1), LogScanDone, {100000}, 0, 0, 0,
       1, 1, 0},
      {"a row cut short, then the next on a line of its own", Header + a + cut.substr(0, 30) + "\n" + b, LogScanDone,
       {100000, 100100}, 1, 0, 0, 0, 1, 3},
      {"an endless last line", Header + a + std::string(100000, '7'), LogScanDone, {100000}, 0, 0, 0, 1, 1, 0},
      // clang-format on
  };
  for (const auto& k : cases) {
    Collected got;
    LogScanCounts counts{};
    EXPECT_EQ(ScanLogBytes(k.bytes, Collector(got), &counts, notAfter), k.result) << k.name;
    std::vector<std::int32_t> pressures;
    for (const LogRow& r : got.Rows) pressures.push_back(r.PressurePa);
    EXPECT_EQ(pressures, k.pressures) << k.name;
    EXPECT_EQ(counts.Rows, static_cast<std::int64_t>(k.pressures.size())) << k.name;
    if (k.result != LogScanDone) continue;
    EXPECT_EQ(counts.Garbage, k.garbage) << k.name;
    EXPECT_EQ(counts.FirstGarbageLine, k.firstGarbageLine) << k.name;
    EXPECT_EQ(counts.OutOfOrder, k.outOfOrder) << k.name;
    EXPECT_EQ(counts.Future, k.future) << k.name;
    EXPECT_EQ(counts.PartialLastLine, k.partial) << k.name;
    EXPECT_EQ(counts.HeaderSeen, k.header) << k.name;
  }
}

TEST(LogReaderScan, FileReadInChunksLosesNoRowAtTheSeams) {
  // Over 1 MiB, so rows straddle the reader's chunk boundaries.
  std::string log = Header;
  const int rows = 60000;
  for (int i = 0; i < rows; ++i) log += Row(Dec21 + i, 95000 + i % 1000, i % 300);
  ASSERT_GT(log.size(), 2u << 20);
  TempDir dir;
  const std::string path = dir.File("long.csv", log);
  Collected got;
  LogScanCounts counts{};
  ASSERT_EQ(ScanLogFile(path.c_str(), Collector(got), &counts, Later), LogScanDone);
  EXPECT_EQ(counts.Garbage, 0);
  EXPECT_EQ(counts.PartialLastLine, 0);
  ASSERT_EQ(got.Rows.size(), static_cast<std::size_t>(rows));
  for (int i = 0; i < rows; ++i) {
    ASSERT_EQ(got.Rows[i].Time, Dec21 + i);
    ASSERT_EQ(got.Rows[i].PressurePa, 95000 + i % 1000);
    ASSERT_DOUBLE_EQ(got.Rows[i].TemperatureC, (i % 300) / 10.0);
  }
}

TEST(LogReaderScan, SinceSkipsTheOldPartOfALargeFileAndNoRowAfter) {
  // 40 hours a row a second, with garbage and a row going back on the way;
  // about 7 MB, so the older part is skipped.
  std::string log = Header;
  const std::int64_t start = Dec21 - 40 * 3600, end = Dec21;
  std::int64_t line = 1, firstGarbageLine = 0;
  for (std::int64_t t = start; t <= end; ++t) {
    log += Row(t, 100000 + static_cast<std::int32_t>(t % 500));
    ++line;
    if (t % 7919 == 0) {
      log += "not a row\n";
      ++line;
      if (firstGarbageLine == 0) firstGarbageLine = line;
    }
    if (t % 10007 == 0) {
      log += Row(t - 5, 100000);
      ++line;
    }
  }
  TempDir dir;
  const std::string path = dir.File("large.csv", log);
  const struct {
    std::int64_t notBefore;
  } cases[] = {{end - 3 * 3600 - 600}, {end - 20 * 3600}, {end}, {start + 1}, {start - 3600}, {end + 3600}};
  for (const auto& c : cases) {
    Collected got;
    LogScanCounts counts{};
    ASSERT_EQ(ScanLogFileSince(path.c_str(), c.notBefore, Collector(got), &counts, Later), LogScanDone) << c.notBefore;
    std::vector<std::int64_t> wanted, times;
    for (std::int64_t t = std::max(start, c.notBefore); t <= end; ++t) wanted.push_back(t);
    for (const LogRow& r : got.Rows) {
      if (r.Time >= c.notBefore) times.push_back(r.Time);
      EXPECT_EQ(r.PressurePa, 100000 + r.Time % 500);
    }
    EXPECT_EQ(times, wanted) << c.notBefore;
    // Only the tail was read: at most a few thousand rows before notBefore.
    EXPECT_LE(got.Rows.size(), wanted.size() + 2000) << c.notBefore;
    // Read from the start, the lines are counted from the header's.
    if (c.notBefore < start) {
      EXPECT_EQ(counts.FirstGarbageLine, firstGarbageLine);
    }
  }
  const std::string foreign = dir.File("foreign.csv", "date,temperature\n" + log.substr(std::strlen(Header)));
  Collected none;
  LogScanCounts counts{};
  EXPECT_EQ(ScanLogFileSince(foreign.c_str(), end, Collector(none), &counts, Later), LogScanForeignHeader);
  EXPECT_TRUE(none.Rows.empty());
}

TEST(LogReaderScan, MissingFile) {
  TempDir dir;
  Collected got;
  LogScanCounts counts{};
  EXPECT_EQ(ScanLogFile(dir.Path("absent.csv").c_str(), Collector(got), &counts), LogScanNotFound);
  EXPECT_TRUE(got.Rows.empty());
}

}  // namespace
