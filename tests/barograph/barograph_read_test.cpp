// The fast read of a log (bisected, in parts on several threads) against the
// plain read of the whole file on one thread: the same rows, the same counts
// and the same picture, on small logs with the tuning made small so that
// every path runs.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <thread>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "barograph/barograph.h"
#include "barograph/svg_writer.h"
#include "log/log_reader.h"
#include "tests/log/log_test_support.h"

using namespace plot_test;

namespace {

constexpr std::int64_t Start = Dec21;
constexpr std::int64_t Step = 20;
constexpr std::int64_t End = Start + 10 * 3600;
// The clock of the reads: the logs' last rows are a minute before it.
constexpr std::int64_t NotAfter = End + 60;

std::int32_t PressureAt(std::int64_t t) { return 100000 + static_cast<std::int32_t>((t / Step) % 97) * 3; }

std::string Rows(std::int64_t from, std::int64_t to, std::int64_t step = Step) {
  std::string text;
  for (std::int64_t t = from; t <= to; t += step) text += Row(t, PressureAt(t), static_cast<int>(t / Step % 250));
  return text;
}

std::string Crlf(std::string text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

struct LogCase {
  const char* Name;
  std::string Text;
};

// Ten hours a row every 20 s (about 100 KB), and the same spoiled the ways
// logs are spoiled.
std::vector<LogCase> Logs() {
  const std::int64_t mid = Start + 5 * 3600, late = End - 1800;
  return {
      {"in order", Header + Rows(Start, End)},
      {"equal times", Header + Rows(Start, End, 20) + Rows(End, End + 40, 20)},
      {"junk before the window and in it", Header + Rows(Start, mid) + "not a row\n" + std::string(500, 'x') + "\n" +
                                               Rows(mid + Step, late) + ",,,,,\n" + Rows(late + Step, End)},
      {"junk on the second line", std::string(Header) + "hello,,,,,\n" + Rows(Start, End)},
      {"CRLF", Crlf(Header + Rows(Start, End))},
      {"a cut last line", Header + Rows(Start, End) + Row(End + Step, 100000).substr(0, 30)},
      {"a row out of order in the window",
       Header + Rows(Start, late) + Row(late - 7200, 99000) + Rows(late + Step, End)},
      {"a row out of order long before", Header + Rows(Start, mid) + Row(mid - 7200, 99000) + Rows(mid + Step, End)},
      {"the clock set back an hour, long before", Header + Rows(Start, mid) + Rows(mid - 3600, End)},
      {"the clock set back into the window", Header + Rows(Start, late) + Rows(late - 3 * 3600, End)},
      {"the clock a day ahead, then right",
       Header + Rows(Start + 86400, Start + 86400 + 2 * 3600) + Rows(Start + 2 * 3600, End)},
      {"rows in the future at the end", Header + Rows(Start, End) + Rows(End + 86400, End + 86400 + 600)},
      // Parts of a line each see each row in order; only where they meet does the order break.
      {"a few rows, one going back",
       Header + Row(End - 60, 100000) + Row(End - 40, 100100) + Row(End - 300, 100200) + Row(End, 100300)},
      {"a few rows, all going back", Header + Row(End, 100000) + Row(End - 20, 100100) + Row(End - 40, 100200)},
      {"only junk", std::string(Header) + "a\nb\nc\n"},
      {"the header alone", Header},
      {"a byte-order mark", "\xEF\xBB\xBF" + std::string(Header) + Rows(Start, End)},
      {"not a log", "date,temperature\n" + Rows(Start, End)},
  };
}

// `from` in seconds after the logs' first row, for the messages.
std::string FromText(std::int64_t from) { return from == INT64_MIN ? "the start" : std::to_string(from - Start); }

struct Tuning {
  const char* Name;
  LogReadTuning Values;
};

const Tuning Tunings[] = {
    {"bisected, 4 threads", {0, 64, 3000, 4}},
    {"bisected, 1 thread", {0, 64, 3000, 1}},
    {"bisected coarsely, parts of one line", {0, 40000, 1, 16}},
    {"read from the start, 7 threads", {1 << 30, 64, 2000, 7}},
    {"read from the start, parts of one line", {1 << 30, 64, 1, 16}},
};

struct Read {
  LogScanResult Result;
  LogScanCounts Counts;
  std::vector<LogRow> Rows;
};

bool SameRow(const LogRow& a, const LogRow& b) {
  return a.Time == b.Time && a.PressurePa == b.PressurePa && a.TemperatureC == b.TemperatureC;
}

void ExpectSameCounts(const LogScanCounts& a, const LogScanCounts& b, const std::string& where) {
  EXPECT_EQ(a.Rows, b.Rows) << where;
  EXPECT_EQ(a.Garbage, b.Garbage) << where;
  EXPECT_EQ(a.FirstGarbageLine, b.FirstGarbageLine) << where;
  EXPECT_EQ(a.OutOfOrder, b.OutOfOrder) << where;
  EXPECT_EQ(a.Future, b.Future) << where;
  EXPECT_EQ(a.PartialLastLine, b.PartialLastLine) << where;
  EXPECT_EQ(a.HeaderSeen, b.HeaderSeen) << where;
}

void ExpectSameRead(const Read& plain, const Read& fast, const std::string& where) {
  EXPECT_EQ(plain.Result, fast.Result) << where;
  ExpectSameCounts(plain.Counts, fast.Counts, where);
  ASSERT_EQ(plain.Rows.size(), fast.Rows.size()) << where;
  for (std::size_t i = 0; i < plain.Rows.size(); ++i) {
    ASSERT_TRUE(SameRow(plain.Rows[i], fast.Rows[i])) << where << ", row " << i;
  }
}

TEST(LogReadFrom, GivesThePlainScansRowsAndCounts) {
  TempDir dir;
  const std::int64_t mid = Start + 5 * 3600;
  // Before the first row, at it, on rows and between them, at the last row and after it.
  const std::int64_t froms[] = {INT64_MIN, Start - 3600, Start, Start + 1, mid - Step, mid,
                                mid + 7,   End - 600,    End,   End + 1,   End + 86400};
  int index = 0;
  for (const LogCase& log : Logs()) {
    const std::string path = dir.File("log" + std::to_string(index++) + ".csv", log.Text);
    for (const std::int64_t from : froms) {
      Read plain{};
      plain.Result = ScanLogFileFrom(
          path.c_str(), from, [&](const LogRow& row) { plain.Rows.push_back(row); }, &plain.Counts, NotAfter);
      for (const Tuning& tuning : Tunings) {
        Read fast{};
        std::vector<std::vector<LogRow>> parts;
        const auto sinks = [&](int count) {
          parts.assign(static_cast<std::size_t>(count), {});
          std::vector<LogRowSink> taken;
          for (auto& part : parts) taken.push_back([&part](const LogRow& row) { part.push_back(row); });
          return taken;
        };
        fast.Result = ReadLogFileFrom(path.c_str(), from, sinks, &fast.Counts, NotAfter, tuning.Values);
        for (const auto& part : parts) fast.Rows.insert(fast.Rows.end(), part.begin(), part.end());
        ExpectSameRead(plain, fast, std::string(log.Name) + ", from " + FromText(from) + ", " + tuning.Name);
      }
    }
  }
}

// The plain scan itself, against counts worked out by hand: rows before
// `from` are neither handed on nor counted, nor is junk before the first
// row dated `from`; junk after it is, with its line.
TEST(LogReadFrom, CountsFromTheFirstRowOfTheWindow) {
  TempDir dir;
  const std::int64_t mid = Start + 5 * 3600;
  const std::string log = Header + Rows(Start, mid) + "junk\n" + Rows(mid + Step, End) + "junk\n" + "more junk\n";
  const std::string path = dir.File("junk.csv", log);
  // The header, every row, the first junk line, then this one.
  const std::int64_t junkLine = 1 + ((End - Start) / Step + 1) + 1 + 1;
  const struct {
    std::int64_t From;
    std::int64_t Rows, Garbage, FirstGarbageLine;
  } cases[] = {
      {INT64_MIN, (End - Start) / Step + 1, 3, 1 + (mid - Start) / Step + 1 + 1},
      {Start, (End - Start) / Step + 1, 3, 1 + (mid - Start) / Step + 1 + 1},
      {mid, (End - mid) / Step + 1, 3, 1 + (mid - Start) / Step + 1 + 1},
      {mid + 1, (End - mid) / Step, 2, junkLine},
      {End, 1, 2, junkLine},
      {End + 1, 0, 0, 0},
  };
  for (const auto& c : cases) {
    for (const Tuning& tuning : Tunings) {
      std::int64_t rows = 0;
      LogScanCounts counts{};
      const auto sinks = [&](int count) {
        rows = 0;
        return std::vector<LogRowSink>(static_cast<std::size_t>(count), [&](const LogRow&) {});
      };
      ASSERT_EQ(ReadLogFileFrom(path.c_str(), c.From, sinks, &counts, NotAfter, tuning.Values), LogScanDone);
      EXPECT_EQ(counts.Rows, c.Rows) << FromText(c.From) << ", " << tuning.Name;
      EXPECT_EQ(counts.Garbage, c.Garbage) << FromText(c.From) << ", " << tuning.Name;
      EXPECT_EQ(counts.FirstGarbageLine, c.FirstGarbageLine) << FromText(c.From) << ", " << tuning.Name;
    }
  }
}

TEST(LogReadFrom, TheLastRowIsTheLastWholeOneNotInTheFuture) {
  TempDir dir;
  const struct {
    const char* Name;
    std::string Text;
    bool Found;
    std::int64_t Time;
  } cases[] = {
      {"plain", Header + Rows(Start, End), true, End},
      {"CRLF", Crlf(Header + Rows(Start, End)), true, End},
      {"cut", Header + Rows(Start, End) + "2026-12-2", true, End},
      {"junk after", Header + Rows(Start, End) + "junk\n", true, End},
      {"future after", Header + Rows(Start, End) + Row(NotAfter + 1, 100000), true, End},
      {"no row", std::string(Header) + "junk\n", false, 0},
      {"empty", "", false, 0},
  };
  for (const auto& c : cases) {
    std::int64_t time = 0;
    EXPECT_EQ(LastLogRowTime(dir.File("last.csv", c.Text).c_str(), NotAfter, &time), c.Found) << c.Name;
    if (c.Found) {
      EXPECT_EQ(time, c.Time) << c.Name;
    }
  }
}

#if !defined(_WIN32) && !defined(__SANITIZE_ADDRESS__)
// In a child process: limits the address space so that no thread's stack
// fits, reads the log in parts and tells by its exit code whether it got
// the plain read's rows and counts (0), or no limit could be set (2), or a
// thread started all the same (3).
int ReadWithoutRoomForThreads(const std::string& path, std::int64_t from, const Read& plain) {
  // What the process has mapped now, and 4 MiB more: no room for a stack of 8 MiB.
  long pages = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (4 << 20);
  const rlimit space{limit, limit};
  if (pages == 0 || setrlimit(RLIMIT_AS, &space) != 0) return 2;
  try {
    std::thread([] {}).join();
    return 3;
  } catch (const std::system_error&) {
  }
  Read fast{};
  std::vector<std::vector<LogRow>> parts;
  const auto sinks = [&](int count) {
    parts.assign(static_cast<std::size_t>(count), {});
    std::vector<LogRowSink> taken;
    for (auto& part : parts) taken.push_back([&part](const LogRow& row) { part.push_back(row); });
    return taken;
  };
  fast.Result = ReadLogFileFrom(path.c_str(), from, sinks, &fast.Counts, NotAfter, {0, 64, 2000, 8});
  for (const auto& part : parts) fast.Rows.insert(fast.Rows.end(), part.begin(), part.end());
  bool same = parts.size() > 1 && fast.Result == plain.Result && fast.Rows.size() == plain.Rows.size() &&
              fast.Counts.Garbage == plain.Counts.Garbage &&
              fast.Counts.FirstGarbageLine == plain.Counts.FirstGarbageLine;
  for (std::size_t i = 0; same && i < plain.Rows.size(); ++i) same = SameRow(plain.Rows[i], fast.Rows[i]);
  return same ? 0 : 1;
}

// The parts of threads that cannot start are read by the calling thread:
// the same rows and counts, no abort. (The address sanitizer reserves more
// address space than any such limit leaves.)
TEST(LogReadFrom, PartsOfThreadsThatCannotStartAreReadByTheCaller) {
  TempDir dir;
  const std::string path =
      dir.File("log.csv", Header + Rows(Start, Start + 5 * 3600) + "junk\n" + Rows(Start + 5 * 3600 + Step, End));
  Read plain{};
  plain.Result = ScanLogFileFrom(
      path.c_str(), Start + 3600, [&](const LogRow& row) { plain.Rows.push_back(row); }, &plain.Counts, NotAfter);
  ASSERT_EQ(plain.Result, LogScanDone);
  ASSERT_EQ(plain.Counts.Garbage, 1);
  // A fresh process, not a fork of this one: glibc keeps the stacks of the
  // threads that earlier tests ended for new ones, which need no room then.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(ReadWithoutRoomForThreads(path, Start + 3600, plain)), ::testing::ExitedWithCode(0), "");
}
#endif

// The 3-hour change's read of a large log bisects it too, but a clock set
// back makes it read the whole log: the rows it hands on from notBefore on
// are the plain scan's.
TEST(LogReadFrom, TheTendencysReadOfALogOutOfOrderIsWhole) {
  TempDir dir;
  const std::int64_t end = Start + 8 * 3600, notBefore = end - 3 * 3600 - 600;
  const struct {
    const char* Name;
    std::string Text;
  } cases[] = {
      {"in order", Header + Rows(Start, end, 1)},
      {"set back five hours", Header + Rows(Start, Start + 6 * 3600, 1) + Rows(Start + 3600, end, 1)},
      {"a day ahead, then right", Header + Rows(Start + 86400, Start + 86400 + 3 * 3600, 1) + Rows(Start, end, 1)},
  };
  for (const auto& c : cases) {
    const std::string path = dir.File("large.csv", c.Text);
    ASSERT_GT(c.Text.size(), 1u << 20) << c.Name;
    std::vector<LogRow> plain, since;
    LogScanCounts counts{};
    ASSERT_EQ(ScanLogFile(
                  path.c_str(), [&](const LogRow& row) { plain.push_back(row); }, &counts, NotAfter + 86400 * 2),
              LogScanDone);
    ASSERT_EQ(
        ScanLogFileSince(
            path.c_str(), notBefore, [&](const LogRow& row) { since.push_back(row); }, &counts, NotAfter + 86400 * 2),
        LogScanDone);
    std::erase_if(plain, [&](const LogRow& row) { return row.Time < notBefore; });
    std::erase_if(since, [&](const LogRow& row) { return row.Time < notBefore; });
    ASSERT_EQ(plain.size(), since.size()) << c.Name;
    for (std::size_t i = 0; i < plain.size(); ++i) ASSERT_TRUE(SameRow(plain[i], since[i])) << c.Name << ", row " << i;
  }
}

// A scan reads the date of a row once for the rows of its day: a clock
// that is no time after a good row of the same date is still no row, and
// the next day is read afresh.
TEST(LogReadFrom, RowsOfOneDayReadAsAlone) {
  const std::string good = "2026-12-21T23:59:59Z,100000,750.0,1000.0,110.9,21.5";
  const std::string tail = ",100000,750.0,1000.0,110.9,21.5";
  const char* const clocks[] = {"2026-12-21T00:00:00Z", "2026-12-21T23:59:58Z", "2026-12-21T24:00:00Z",
                                "2026-12-21T23:60:00Z", "2026-12-21T23:00:60Z", "2026-12-21T2:00:00Z,",
                                "2026-12-21T23-00-00Z", "2026-12-21T23:00:00z", "2026-12-21T23:0a:00Z",
                                "2026-12-21T-1:00:00Z", "2026-12-22T00:00:00Z", "2026-12-32T00:00:00Z",
                                "2027-02-29T00:00:00Z", "2028-02-29T00:00:00Z", "1969-12-31T23:59:59Z"};
  for (const char* clock : clocks) {
    const std::string line = clock + tail;
    LogRow alone{};
    const bool parsed = ParseLogRow(line, &alone);
    std::vector<LogRow> got;
    LogScanCounts counts{};
    ASSERT_EQ(ScanLogBytes(
                  std::string(Header) + good + "\n" + line + "\n", [&](const LogRow& row) { got.push_back(row); },
                  &counts, INT64_MAX),
              LogScanDone);
    EXPECT_EQ(counts.Garbage, parsed ? 0 : 1) << clock;
    if (parsed && alone.Time >= Dec21 + 86399) {
      ASSERT_EQ(got.size(), 2u) << clock;
      EXPECT_EQ(got[1].Time, alone.Time) << clock;
    }
  }
  // Times worked out by hand: the date's seconds from `date -u -d 2026-12-22 +%s`.
  LogRow row{};
  ASSERT_TRUE(ParseLogRow(std::string("2026-12-22T01:02:03Z") + tail, &row));
  EXPECT_EQ(row.Time, Dec21 + 86400 + 3723);
}

// The picture, its caption and what plot says was skipped, over windows
// that start before the log, inside it and on a column's edge.
TEST(BarographRead, DrawsThePlainReadsPicture) {
  SetTimeZone("UTC0");
  TempDir dir;
  const double hours[] = {0.5, 2, 3.5, 9.99, 72};
  int index = 0;
  for (const LogCase& log : Logs()) {
    const std::string path = dir.File("log" + std::to_string(index++) + ".csv", log.Text);
    for (const double h : hours) {
      const std::int64_t span = static_cast<std::int64_t>(h * 3600);
      BarographOptions options;
      options.Hours = h;
      auto plain = std::make_unique<Reduction>();
      StartReduction(plain.get(), span, PlotColumns);
      LogScanCounts plainCounts{};
      const LogScanResult plainResult = ReduceLogFile(path.c_str(), span, NotAfter, plain.get(), &plainCounts, false);
      const std::string plainSvg = WriteSvg(DrawBarograph(*plain, options));
      for (const Tuning& tuning : Tunings) {
        const std::string where = std::string(log.Name) + ", " + std::to_string(h) + " h, " + tuning.Name;
        auto fast = std::make_unique<Reduction>();
        StartReduction(fast.get(), span, PlotColumns);
        LogScanCounts fastCounts{};
        EXPECT_EQ(ReduceLogFile(path.c_str(), span, NotAfter, fast.get(), &fastCounts, true, tuning.Values),
                  plainResult)
            << where;
        ExpectSameCounts(plainCounts, fastCounts, where);
        EXPECT_EQ(SkippedRowsText(plainCounts, "log.csv"), SkippedRowsText(fastCounts, "log.csv")) << where;
        EXPECT_EQ(plain->Rows, fast->Rows) << where;
        EXPECT_EQ(plain->LastTime, fast->LastTime) << where;
        EXPECT_EQ(TendencyAt(plain->Tendency, plain->LastTime).ChangePa,
                  TendencyAt(fast->Tendency, fast->LastTime).ChangePa)
            << where;
        EXPECT_EQ(plainSvg, WriteSvg(DrawBarograph(*fast, options))) << where;
      }
    }
  }
}

// Parts merged in any split give the reduction of the rows taken one by one,
// also where a part starts at a gap inside a column.
TEST(BarographRead, MergedPartsAreTheWhole) {
  std::vector<LogRow> rows;
  std::vector<std::size_t> gaps;
  for (std::int64_t t = Start; t <= End; t += 7) {
    // A gap of one to seven minutes now and then, inside a column of 322 s or across two.
    if (!rows.empty() && (t / 7) % 97 == 0) {
      t += 60 * ((t / 7) % 7 + 1);
      gaps.push_back(rows.size());
    }
    rows.push_back({t, PressureAt(t), static_cast<double>(t % 311) / 10});
  }
  const std::int64_t span = 72 * 3600;
  auto whole = std::make_unique<Reduction>();
  StartReduction(whole.get(), span, PlotColumns);
  for (const LogRow& row : rows) AddToReduction(whole.get(), row);
  BarographOptions options;
  SetTimeZone("UTC0");
  const std::string wholeSvg = WriteSvg(DrawBarograph(*whole, options));
  std::vector<std::vector<std::size_t>> splits;
  for (const std::size_t parts : {2, 3, 17, 400}) {
    splits.push_back({});
    for (std::size_t k = 1; k < parts; ++k) splits.back().push_back(rows.size() * k / parts);
  }
  for (const std::size_t gap : gaps) splits.push_back({gap - 1, gap, gap + 1});
  for (const auto& split : splits) {
    auto merged = std::make_unique<Reduction>();
    StartReduction(merged.get(), span, PlotColumns);
    for (std::size_t k = 0; k <= split.size(); ++k) {
      auto part = std::make_unique<Reduction>();
      StartReduction(part.get(), span, PlotColumns);
      const std::size_t from = k == 0 ? 0 : split[k - 1], to = k == split.size() ? rows.size() : split[k];
      for (std::size_t i = from; i < to; ++i) AddToReduction(part.get(), rows[i]);
      MergeReduction(merged.get(), *part);
    }
    const std::string where = "split at " + std::to_string(split.front());
    EXPECT_EQ(merged->Rows, whole->Rows) << where;
    EXPECT_EQ(std::vector<std::int64_t>(std::begin(merged->IntervalCounts), std::end(merged->IntervalCounts)),
              std::vector<std::int64_t>(std::begin(whole->IntervalCounts), std::end(whole->IntervalCounts)))
        << where;
    EXPECT_EQ(TendencyAt(merged->Tendency, merged->LastTime).ChangePa,
              TendencyAt(whole->Tendency, whole->LastTime).ChangePa)
        << where;
    EXPECT_EQ(WriteSvg(DrawBarograph(*merged, options)), wholeSvg) << where;
  }
}

}  // namespace
