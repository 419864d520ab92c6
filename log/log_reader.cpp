#include "log/log_reader.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "log/log_file.h"
#include "log/log_format.h"

namespace {

constexpr std::size_t LongestLine = LogLongestLine;
constexpr std::size_t ChunkBytes = 1 << 20;

// A row is read left to right in one pass, each field up to its comma: this
// runs for every row of logs a year long.
struct Cursor {
  const char* At;
  const char* End;
};

bool TakeChar(Cursor* c, char ch) {
  if (c->At == c->End || *c->At != ch) return false;
  ++c->At;
  return true;
}

// Optional minus, digits without leading zeros. Sets the magnitude and sign.
bool TakeWhole(Cursor* c, std::int64_t* magnitude, bool* negative, std::ptrdiff_t maxDigits) {
  *negative = TakeChar(c, '-');
  const char* first = c->At;
  std::int64_t v = 0;
  while (c->At != c->End && DigitValue(*c->At) >= 0 && c->At - first < maxDigits) v = v * 10 + DigitValue(*c->At++);
  const std::ptrdiff_t n = c->At - first;
  if (n == 0 || (n > 1 && *first == '0') || (c->At != c->End && DigitValue(*c->At) >= 0)) return false;
  *magnitude = v;
  return true;
}

// A number as the writer writes it or a spreadsheet saves it: an optional
// minus, digits without leading zeros, and a full stop with any number of
// digits or none ("23.5", "23", "23.50", "-0.5"). A full stop with no digit
// after it is not taken.
struct Decimal {
  std::string_view Text;
  std::int64_t Whole;     // the magnitude before the full stop
  std::int64_t Fraction;  // its first Places digits after it
  int Places;
  bool More;  // digits beyond those
  bool Negative;
};

bool TakeDecimal(Cursor* c, Decimal* d, std::ptrdiff_t maxWholeDigits) {
  const char* start = c->At;
  if (!TakeWhole(c, &d->Whole, &d->Negative, maxWholeDigits)) return false;
  d->Fraction = 0;
  d->Places = 0;
  d->More = false;
  if (TakeChar(c, '.')) {
    const char* first = c->At;
    for (int v = 0; c->At != c->End && (v = DigitValue(*c->At)) >= 0; ++c->At) {
      if (d->Places < 15) {
        d->Fraction = d->Fraction * 10 + v;
        ++d->Places;
      } else {
        d->More = true;
      }
    }
    if (c->At == first) return false;
  }
  d->Text = std::string_view(start, static_cast<std::size_t>(c->At - start));
  return true;
}

constexpr std::int64_t PowersOfTen[] = {
    1,         10,         100,         1000,         10000,         100000,         1000000,         10000000,
    100000000, 1000000000, 10000000000, 100000000000, 1000000000000, 10000000000000, 100000000000000, 1000000000000000};

// The number to the nearest double. With 15 digits or fewer, as a row has,
// the digits as a whole number over a power of ten are that already (both
// exact, one rounding); longer ones go through from_chars.
double DecimalValue(const Decimal& d) {
  const std::int64_t scale = PowersOfTen[d.Places];
  if (!d.More && d.Whole < PowersOfTen[15] / scale) {
    const double v = static_cast<double>(d.Whole * scale + d.Fraction) / static_cast<double>(scale);
    return d.Negative ? -v : v;
  }
  double v = 0;
  std::from_chars(d.Text.data(), d.Text.data() + d.Text.size(), v);
  return v;
}

// The magnitude to the nearest whole number, halves away from zero.
std::int64_t Rounded(const Decimal& d) { return d.Whole + (d.Fraction * 2 >= PowersOfTen[d.Places]); }

bool TakeNaN(Cursor* c) {
  if (c->End - c->At < 3 || c->At[0] != 'N' || c->At[1] != 'a' || c->At[2] != 'N') return false;
  c->At += 3;
  return true;
}

// A column the reader does not need (mmHg, hPa, altitude): what a
// spreadsheet may make of it, a number with any decimals or none, NaN, or
// nothing; it may disagree with the pascals, which count.
bool SkipLooseNumber(Cursor* c) {
  if (TakeNaN(c)) return true;
  const int minus = TakeChar(c, '-');
  int digits = 0;
  while (c->At != c->End && DigitValue(*c->At) >= 0) ++c->At, ++digits;
  if (TakeChar(c, '.')) {
    while (c->At != c->End && DigitValue(*c->At) >= 0) ++c->At, ++digits;
  }
  return digits > 0 || (!minus && (c->At == c->End || *c->At == ','));
}

// The day of the last row's time: the rows of a day share their date, so
// only the clock is read for each.
struct LogDay {
  char Date[11];  // "2026-12-21T"
  std::int64_t Start;
  bool Known;
};

bool ParseRow(std::string_view line, LogRow* row, LogDay* day);

struct Scanner {
  LogRowSink Sink;
  LogScanCounts* Counts;
  std::int64_t NotAfter;
  // The newest row is held back until the next one shows whether it was
  // the one out of order: a single wrong time never hides what follows.
  LogRow Held;
  bool HaveHeld;
  std::int64_t LastTime;  // of the last row handed on
  bool HaveLast;
  std::int64_t Line;  // the number of the line being read
  bool LineKnown;     // false when reading began inside the file
  bool Foreign;
  std::string Carry;
  bool CarryOverlong;
  bool SkipPartial;  // reading starts inside a line: drop it
  // Rows before From are read for the order but not handed on; when
  // CountFromReached, the counts start over at the first row dated From or
  // later, and what came before waits in Before.
  std::int64_t From;
  bool CountFromReached;
  bool Reached;
  LogScanCounts Before;
  // The first and the last row's time taken in the file's order (not in the future).
  bool Seen;
  std::int64_t FirstSeen, LastSeen;
  LogDay Day;
};

void HandOn(Scanner& s, const LogRow& row) {
  s.HaveLast = true;
  s.LastTime = row.Time;
  if (row.Time < s.From) return;
  ++s.Counts->Rows;
  s.Sink(row);
}

void TakeRow(Scanner& s, const LogRow& row) {
  if (row.Time > s.NotAfter) {
    ++s.Counts->Future;
    return;
  }
  if (!s.Reached && row.Time >= s.From) {
    s.Reached = true;
    if (s.CountFromReached) {
      s.Before = *s.Counts;
      *s.Counts = LogScanCounts{};
      s.Counts->HeaderSeen = s.Before.HeaderSeen;
    }
  }
  if (!s.Seen) s.FirstSeen = row.Time;
  s.Seen = true;
  s.LastSeen = row.Time;
  if (!s.HaveHeld) {
    if (s.HaveLast && row.Time < s.LastTime) {
      ++s.Counts->OutOfOrder;
      return;
    }
  } else if (row.Time >= s.Held.Time) {
    HandOn(s, s.Held);
  } else if (s.HaveLast && row.Time < s.LastTime) {
    // Earlier than both: this one is out of order.
    ++s.Counts->OutOfOrder;
    return;
  } else {
    // Between the two before it: the held one was out of order.
    ++s.Counts->OutOfOrder;
  }
  s.Held = row;
  s.HaveHeld = true;
}

void GarbageLine(Scanner& s) {
  if (s.Counts->Garbage++ == 0) s.Counts->FirstGarbageLine = s.LineKnown ? s.Line : 0;
}

// A line too long to be a row: before the header, no log of ours.
void OverlongLine(Scanner& s) {
  if (!s.Counts->HeaderSeen) s.Foreign = true;
  else GarbageLine(s);
}

void TakeLine(Scanner& s, std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (!s.Counts->HeaderSeen) {
    // Excel's "CSV UTF-8" puts a byte-order mark before the header.
    SkipByteOrderMark(line);
    if (!IsCsvLogHeader(line)) {
      s.Foreign = true;
      return;
    }
    s.Counts->HeaderSeen = true;
    return;
  }
  LogRow row{};
  if (!ParseRow(line, &row, &s.Day)) {
    GarbageLine(s);
    return;
  }
  TakeRow(s, row);
}

// Splits one chunk into lines; the unfinished end waits in Carry for the next.
void TakeChunk(Scanner& s, std::string_view chunk) {
  if (s.SkipPartial) {
    const std::size_t end = chunk.find('\n');
    if (end == std::string_view::npos) return;
    chunk.remove_prefix(end + 1);
    s.SkipPartial = false;
  }
  while (!chunk.empty() && !s.Foreign) {
    const std::size_t end = chunk.find('\n');
    if (end == std::string_view::npos) {
      if (s.Carry.size() + chunk.size() > LongestLine) {
        s.CarryOverlong = true;
        s.Carry.clear();
      } else {
        s.Carry.append(chunk);
      }
      return;
    }
    const std::string_view piece = chunk.substr(0, end);
    chunk.remove_prefix(end + 1);
    ++s.Line;
    if (s.CarryOverlong) {
      s.CarryOverlong = false;
      s.Carry.clear();
      OverlongLine(s);
    } else if (!s.Carry.empty()) {
      if (s.Carry.size() + piece.size() > LongestLine) {
        s.Carry.clear();
        OverlongLine(s);
      } else {
        s.Carry.append(piece);
        TakeLine(s, s.Carry);
        s.Carry.clear();
      }
    } else if (piece.size() > LongestLine) {
      OverlongLine(s);
    } else {
      TakeLine(s, piece);
    }
  }
}

LogScanResult Finish(Scanner& s) {
  if (s.HaveHeld && !s.Foreign) {
    HandOn(s, s.Held);
    s.HaveHeld = false;
  }
  if (!s.Foreign && (s.CarryOverlong || !s.Carry.empty())) {
    // A line without its line end: a writer stopped in the middle of it, so
    // even a row that parses may have lost digits. A header being written
    // is the start of an empty log.
    const std::string_view header = CsvLogHeader;
    if (!s.Counts->HeaderSeen && s.Carry.starts_with(Utf8ByteOrderMark)) s.Carry.erase(0, Utf8ByteOrderMark.size());
    if (!s.Counts->HeaderSeen &&
        (s.CarryOverlong || (header.substr(0, s.Carry.size()) != s.Carry && !IsCsvLogHeader(s.Carry)))) {
      s.Foreign = true;
    } else if (!s.Counts->HeaderSeen && IsCsvLogHeader(s.Carry)) {
      s.Counts->HeaderSeen = true;
    } else {
      s.Counts->PartialLastLine = true;
    }
  }
  return s.Foreign ? LogScanForeignHeader : LogScanDone;
}

void StartScan(Scanner& s, const LogRowSink& sink, LogScanCounts* counts, std::int64_t notAfter) {
  *counts = LogScanCounts{};
  s.Sink = sink;
  s.Counts = counts;
  s.NotAfter = notAfter;
  s.Held = LogRow{};
  s.HaveHeld = false;
  s.LastTime = 0;
  s.HaveLast = false;
  s.Line = 0;
  s.LineKnown = true;
  s.Foreign = false;
  s.CarryOverlong = false;
  s.SkipPartial = false;
  s.From = INT64_MIN;
  s.CountFromReached = false;
  s.Reached = false;
  s.Before = LogScanCounts{};
  s.Seen = false;
  s.FirstSeen = s.LastSeen = 0;
  s.Day = LogDay{};
  s.Carry.reserve(LongestLine);
}

LogScanResult ReadRest(Scanner& s, std::FILE* file) {
  std::unique_ptr<char[]> chunk(new char[ChunkBytes]);
  for (;;) {
    const std::size_t got = std::fread(chunk.get(), 1, ChunkBytes, file);
    TakeChunk(s, std::string_view(chunk.get(), got));
    if (s.Foreign) return LogScanForeignHeader;
    if (got < ChunkBytes) break;
  }
  if (std::ferror(file)) return LogScanReadError;
  return Finish(s);
}

// The time of the first whole row after `offset`; false when there is none.
bool RowTimeAfter(std::FILE* file, std::int64_t offset, std::int64_t* time) {
  char probe[2 * LongestLine + 2];
  if (!SeekPlotFile(file, offset)) return false;
  const std::string_view bytes(probe, std::fread(probe, 1, sizeof probe, file));
  const std::size_t start = bytes.find('\n');
  if (start == std::string_view::npos) return false;
  const std::size_t end = bytes.find('\n', start + 1);
  if (end == std::string_view::npos) return false;
  std::string_view line = bytes.substr(start + 1, end - start - 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  LogRow row{};
  if (!ParseLogRow(line, &row)) return false;
  *time = row.Time;
  return true;
}

// Bisects the file on the rows' times for an offset in [`low`, `high`) such
// that the rows before it are older than `notBefore` (`low` when the first
// are not). False when the times are not in order, as far as the
// bisection's probes and 31 more spread over the file can tell: a clock set
// back or rows out of order make the answer meaningless.
bool TailStart(std::FILE* file, std::int64_t low, std::int64_t high, std::int64_t notBefore, std::int64_t step,
               std::int64_t* start) {
  std::vector<std::pair<std::int64_t, std::int64_t>> probes;
  const auto probe = [&](std::int64_t at, std::int64_t* time) {
    const bool row = RowTimeAfter(file, at, time);
    if (row) probes.push_back({at, *time});
    return row;
  };
  for (int k = 1; k < 32; ++k) {
    std::int64_t time = 0;
    probe(low + (high - low) / 32 * k, &time);
  }
  // A probe that finds no row moves the start earlier.
  while (high - low > step) {
    const std::int64_t middle = low + (high - low) / 2;
    std::int64_t time = 0;
    if (probe(middle, &time) && time < notBefore) {
      low = middle;
    } else {
      high = middle;
    }
  }
  *start = low;
  std::sort(probes.begin(), probes.end());
  for (std::size_t i = 1; i < probes.size(); ++i) {
    if (probes[i].second < probes[i - 1].second) return false;
  }
  return true;
}

}  // namespace

namespace {

// The time at the start of `line` as ParseLogTime reads it, the date taken
// from `day` when it is the same.
bool ParseRowTime(std::string_view line, std::int64_t* time, LogDay* day) {
  constexpr std::size_t DateWidth = sizeof day->Date;
  if (day && day->Known && std::memcmp(line.data(), day->Date, DateWidth) == 0) {
    const char* t = line.data();
    const int h0 = DigitValue(t[11]), h1 = DigitValue(t[12]), m0 = DigitValue(t[14]), m1 = DigitValue(t[15]),
              s0 = DigitValue(t[17]), s1 = DigitValue(t[18]);
    if (t[13] != ':' || t[16] != ':' || t[19] != 'Z' || (h0 | h1 | m0 | m1 | s0 | s1) < 0) return false;
    const int h = h0 * 10 + h1, m = m0 * 10 + m1, sec = s0 * 10 + s1;
    if (h > 23 || m > 59 || sec > 59) return false;
    *time = day->Start + h * 3600 + m * 60 + sec;
    return true;
  }
  if (!ParseLogTime(line.substr(0, 20), time)) return false;
  if (day) {
    std::memcpy(day->Date, line.data(), DateWidth);
    day->Start = *time - ((*time % 86400) + 86400) % 86400;
    day->Known = true;
  }
  return true;
}

bool ParseRow(std::string_view line, LogRow* row, LogDay* day) {
  constexpr std::size_t TimeWidth = 20;
  std::int64_t time = 0;
  if (line.size() <= TimeWidth || line[TimeWidth] != ',' || !ParseRowTime(line, &time, day)) return false;
  Cursor c{line.data() + TimeWidth + 1, line.data() + line.size()};
  // Whole pascals as written; decimals a spreadsheet adds round to the nearest.
  Decimal pa{}, temperature{};
  if (!TakeDecimal(&c, &pa, 10) || !TakeChar(&c, ',')) return false;
  const std::int64_t pascals = pa.Negative ? -Rounded(pa) : Rounded(pa);
  if (pascals < INT32_MIN || pascals > INT32_MAX) return false;
  for (int column = 0; column < 3; ++column) {
    if (!SkipLooseNumber(&c) || !TakeChar(&c, ',')) return false;
  }
  if (!TakeDecimal(&c, &temperature, 4)) return false;
  // A spreadsheet pads every row with empty fields up to its widest line.
  while (TakeChar(&c, ',')) {
  }
  if (c.At != c.End) return false;
  const double celsius = DecimalValue(temperature);
  // The barometer's range: tenths of a degree in 16 bits.
  if (celsius < -3276.8 || celsius > 3276.7) return false;

  row->Time = time;
  row->PressurePa = static_cast<std::int32_t>(pascals);
  row->TemperatureC = celsius == 0 ? 0.0 : celsius;  // no "-0"
  return true;
}

}  // namespace

bool ParseLogRow(std::string_view line, LogRow* row) { return ParseRow(line, row, nullptr); }

std::int64_t LatestLogTime() { return UnixSecondsNow() + LogFutureSlackSeconds; }

LogScanResult ScanLogBytes(std::string_view bytes, const LogRowSink& sink, LogScanCounts* counts,
                           std::int64_t notAfter) {
  Scanner s;
  StartScan(s, sink, counts, notAfter);
  TakeChunk(s, bytes);
  return Finish(s);
}

LogScanResult ScanLogFile(const char* path, const LogRowSink& sink, LogScanCounts* counts, std::int64_t notAfter,
                          Failure* failure) {
  *counts = LogScanCounts{};
  Failure notOpened;
  StdioFile file(OpenLogToRead(path, failure ? *failure : notOpened));
  if (!file) return LogScanNotFound;
  Scanner s;
  StartScan(s, sink, counts, notAfter);
  return ReadRest(s, file.get());
}

LogScanResult ScanLogFileSince(const char* path, std::int64_t notBefore, const LogRowSink& sink, LogScanCounts* counts,
                               std::int64_t notAfter) {
  *counts = LogScanCounts{};
  Failure notOpened;
  StdioFile file(OpenLogToRead(path, notOpened));
  if (!file) return LogScanNotFound;
  Scanner s;
  StartScan(s, sink, counts, notAfter);
  const std::int64_t size = PlotFileSize(file.get());
  if (size <= static_cast<std::int64_t>(ChunkBytes)) return ReadRest(s, file.get());

  char head[LongestLine + 8];
  const std::string_view first(head, std::fread(head, 1, sizeof head, file.get()));
  const std::size_t end = first.find('\n');
  if (end == std::string_view::npos) return LogScanForeignHeader;
  ++s.Line;
  TakeLine(s, first.substr(0, end));
  if (s.Foreign) return LogScanForeignHeader;

  // Times out of order: all of it is read, as the bisection cannot tell.
  std::int64_t low = static_cast<std::int64_t>(end) + 1;
  if (!TailStart(file.get(), low, size, notBefore, 65536, &low)) low = static_cast<std::int64_t>(end) + 1;
  if (!SeekPlotFile(file.get(), low)) return LogScanReadError;
  s.SkipPartial = low > static_cast<std::int64_t>(end) + 1;
  if (s.SkipPartial) s.LineKnown = false;
  return ReadRest(s, file.get());
}

std::string SkippedRowsText(const LogScanCounts& counts, std::string_view log) {
  const auto rows = [](std::int64_t n) { return std::to_string(n) + (n == 1 ? " row" : " rows"); };
  std::string where;
  if (counts.FirstGarbageLine > 0) {
    where = std::string(counts.Garbage == 1 ? " (on line " : " (the first on line ") +
            std::to_string(counts.FirstGarbageLine) + ")";
  }
  const struct {
    std::int64_t Count;
    std::string Why;
  } kinds[] = {
      {counts.Garbage, (counts.Garbage == 1 ? "that is not a log row" : "that are not log rows") + where},
      {counts.OutOfOrder, "out of time order"},
      {counts.Future, "dated in the future"},
      {counts.PartialLastLine ? 1 : 0, "cut short at the end of the file"},
  };
  std::int64_t total = 0;
  int named = 0;
  for (const auto& kind : kinds) {
    total += kind.Count;
    named += kind.Count > 0;
  }
  if (total == 0) return "";
  std::string text = "skipped " + rows(total) + " of " + std::string(log);
  if (named == 1) {
    for (const auto& kind : kinds) {
      if (kind.Count > 0) text += " " + kind.Why;
    }
    return text;
  }
  text += ":";
  int told = 0;
  for (const auto& kind : kinds) {
    if (kind.Count == 0) continue;
    ++told;
    text += std::string(told == 1 ? " " : told == named ? " and " : ", ") + std::to_string(kind.Count) + " " + kind.Why;
  }
  return text;
}

namespace {

// A log to read, as the plain scan opens it: a regular file only, never
// waiting on a FIFO; the reason is the plain scan's to tell.
std::FILE* OpenToRead(const char* path) {
  Failure ignored;
  return OpenLogToRead(path, ignored);
}

// The rows of one part of the file, [Begin, End), which starts at a line's
// start; the first part holds the header.
struct PartRead {
  std::int64_t Begin, End;
  bool First;
  std::int64_t From, NotAfter;
  const LogRowSink* Sink;
  // What came of it.
  LogScanResult Result;
  LogScanCounts Counts, Before;  // from its first row dated From on, and before
  bool Reached;
  std::int64_t Lines;
  bool Seen;
  std::int64_t FirstSeen, LastSeen;
};

void ReadPart(const char* path, PartRead* part) {
  part->Result = LogScanReadError;
  StdioFile file(OpenToRead(path));
  if (!file || !SeekPlotFile(file.get(), part->Begin)) return;
  Scanner s;
  StartScan(s, *part->Sink, &part->Counts, part->NotAfter);
  s.From = part->From;
  s.CountFromReached = true;
  s.Reached = part->From == INT64_MIN;
  if (!part->First) part->Counts.HeaderSeen = true;
  // Smaller pieces than one reader's: there is one for each thread.
  constexpr std::size_t PieceBytes = 256 << 10;
  std::unique_ptr<char[]> chunk(new char[PieceBytes]);
  for (std::int64_t left = part->End - part->Begin; left > 0 && !s.Foreign;) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(left, PieceBytes));
    const std::size_t got = std::fread(chunk.get(), 1, want, file.get());
    TakeChunk(s, std::string_view(chunk.get(), got));
    if (got < want) break;
    left -= static_cast<std::int64_t>(got);
  }
  if (std::ferror(file.get())) return;
  part->Result = Finish(s);
  part->Before = s.Before;
  part->Reached = s.Reached;
  part->Lines = s.Line;
  part->Seen = s.Seen;
  part->FirstSeen = s.FirstSeen;
  part->LastSeen = s.LastSeen;
}

// The offset just past the first line end at or after `offset`; `size` when none.
std::int64_t LineStartAfter(std::FILE* file, std::int64_t offset, std::int64_t size) {
  char block[4096];
  while (offset < size && SeekPlotFile(file, offset)) {
    const std::size_t got = std::fread(block, 1, sizeof block, file);
    if (got == 0) break;
    if (const void* end = std::memchr(block, '\n', got)) return offset + (static_cast<const char*>(end) - block) + 1;
    offset += static_cast<std::int64_t>(got);
  }
  return size;
}

// The line ends in the file's first `end` bytes.
std::int64_t LinesBefore(const char* path, std::int64_t end) {
  StdioFile file(OpenToRead(path));
  if (!file) return 0;
  std::unique_ptr<char[]> chunk(new char[ChunkBytes]);
  std::int64_t lines = 0;
  while (end > 0) {
    const std::size_t got =
        std::fread(chunk.get(), 1, static_cast<std::size_t>(std::min<std::int64_t>(end, ChunkBytes)), file.get());
    if (got == 0) break;
    for (const char* at = chunk.get(); (at = static_cast<const char*>(std::memchr(at, '\n', got - (at - chunk.get()))));
         ++at) {
      ++lines;
    }
    end -= static_cast<std::int64_t>(got);
  }
  return lines;
}

// Adds the counts of what follows `more` to `total`; the first line of
// junk is taken from the first that has one.
void AddCounts(LogScanCounts* total, const LogScanCounts& more, bool* junkHere) {
  *junkHere = total->Garbage == 0 && more.Garbage > 0;
  if (*junkHere) total->FirstGarbageLine = more.FirstGarbageLine;
  total->Rows += more.Rows;
  total->Garbage += more.Garbage;
  total->OutOfOrder += more.OutOfOrder;
  total->Future += more.Future;
  total->PartialLastLine = total->PartialLastLine || more.PartialLastLine;
  total->HeaderSeen = total->HeaderSeen || more.HeaderSeen;
}

// The header line of a file larger than it: its end, or 0 when it is not
// the log's header.
std::int64_t HeaderEnd(std::FILE* file) {
  char head[LongestLine + 8];
  if (!SeekPlotFile(file, 0)) return 0;
  std::string_view first(head, std::fread(head, 1, sizeof head, file));
  const std::size_t end = first.find('\n');
  if (end == std::string_view::npos) return 0;
  std::string_view line = first.substr(0, end);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  SkipByteOrderMark(line);
  return IsCsvLogHeader(line) ? static_cast<std::int64_t>(end) + 1 : 0;
}

}  // namespace

LogScanResult ScanLogFileFrom(const char* path, std::int64_t from, const LogRowSink& sink, LogScanCounts* counts,
                              std::int64_t notAfter) {
  *counts = LogScanCounts{};
  StdioFile file(OpenToRead(path));
  if (!file) return LogScanNotFound;
  Scanner s;
  StartScan(s, sink, counts, notAfter);
  s.From = from;
  s.CountFromReached = true;
  s.Reached = from == INT64_MIN;
  const LogScanResult result = ReadRest(s, file.get());
  if (result == LogScanDone && !s.Reached) *counts = LogScanCounts{0, 0, 0, 0, 0, false, counts->HeaderSeen};
  return result;
}

bool LastLogRowTime(const char* path, std::int64_t notAfter, std::int64_t* time) {
  StdioFile file(OpenToRead(path));
  const std::int64_t size = file ? PlotFileSize(file.get()) : -1;
  if (size <= 0) return false;
  constexpr std::int64_t Reach = 65536;
  const std::int64_t start = std::max<std::int64_t>(0, size - Reach);
  std::unique_ptr<char[]> block(new char[Reach]);
  if (!SeekPlotFile(file.get(), start)) return false;
  std::string_view bytes(block.get(), std::fread(block.get(), 1, static_cast<std::size_t>(size - start), file.get()));
  // Only whole lines: the last one without its line end is being written.
  const std::size_t lastEnd = bytes.rfind('\n');
  if (lastEnd == std::string_view::npos) return false;
  bytes = bytes.substr(0, lastEnd);
  while (!bytes.empty()) {
    const std::size_t before = bytes.rfind('\n');
    if (before == std::string_view::npos && start > 0) break;  // cut by the block
    std::string_view line = before == std::string_view::npos ? bytes : bytes.substr(before + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    LogRow row{};
    if (line.size() <= LongestLine && ParseLogRow(line, &row) && row.Time <= notAfter) {
      *time = row.Time;
      return true;
    }
    if (before == std::string_view::npos) break;
    bytes = bytes.substr(0, before);
  }
  return false;
}

LogScanResult ReadLogFileFrom(const char* path, std::int64_t from, const LogPartSinks& sinks, LogScanCounts* counts,
                              std::int64_t notAfter, const LogReadTuning& tuning) {
  *counts = LogScanCounts{};
  const auto plain = [&] { return ScanLogFileFrom(path, from, sinks(1).front(), counts, notAfter); };
  StdioFile file(OpenToRead(path));
  if (!file) return LogScanNotFound;
  const std::int64_t size = PlotFileSize(file.get());
  const std::int64_t headerEnd = size > 0 ? HeaderEnd(file.get()) : 0;
  // Not a file of known size, or not a log: the plain scan says why.
  if (headerEnd == 0 || headerEnd >= size) return plain();

  std::int64_t begin = 0;
  if (from != INT64_MIN && size >= tuning.BisectFrom) {
    std::int64_t low = headerEnd;
    if (!TailStart(file.get(), headerEnd, size, from, tuning.BisectStep, &low)) return plain();
    if (low > headerEnd) begin = LineStartAfter(file.get(), low, size);
  }

  // Parts of at least PartBytes each, one per thread, split at line ends.
  const int cores = tuning.Threads > 0 ? tuning.Threads : static_cast<int>(std::thread::hardware_concurrency());
  const std::int64_t share = std::max<std::int64_t>(1, tuning.PartBytes);
  const int parts = static_cast<int>(std::clamp<std::int64_t>((size - begin) / share, 1, std::max(1, cores)));
  std::vector<std::int64_t> bounds{begin};
  for (int k = 1; k < parts; ++k) {
    const std::int64_t at = LineStartAfter(file.get(), begin + (size - begin) / parts * k, size);
    if (at > bounds.back() && at < size) bounds.push_back(at);
  }
  bounds.push_back(size);
  const std::vector<LogRowSink> partSinks = sinks(static_cast<int>(bounds.size()) - 1);
  std::vector<PartRead> reads(partSinks.size());
  for (std::size_t k = 0; k < reads.size(); ++k) {
    reads[k] = PartRead{};
    reads[k].Begin = bounds[k];
    reads[k].End = bounds[k + 1];
    reads[k].First = bounds[k] == 0;
    reads[k].From = from;
    reads[k].NotAfter = notAfter;
    reads[k].Sink = &partSinks[k];
  }
  // Part 0 on this thread; a thread that cannot start leaves its parts to it.
  std::vector<std::thread> threads;
  std::size_t threaded = 1;
  for (; threaded < reads.size(); ++threaded) {
    try {
      threads.emplace_back(ReadPart, path, &reads[threaded]);
    } catch (const std::system_error&) {
      break;
    }
  }
  ReadPart(path, &reads[0]);
  for (std::size_t k = threaded; k < reads.size(); ++k) ReadPart(path, &reads[k]);
  for (std::thread& t : threads) t.join();

  for (const PartRead& part : reads) {
    if (part.Result != LogScanDone) return part.Result;
  }
  // Each part reads its rows in order on its own; they are the plain
  // scan's only when no part finds one out of order and each starts where
  // the one before it ended.
  std::int64_t lastSeen = INT64_MIN;
  for (const PartRead& part : reads) {
    if (part.Counts.OutOfOrder + part.Before.OutOfOrder > 0) return plain();
    if (!part.Seen) continue;
    if (part.FirstSeen < lastSeen) return plain();
    lastSeen = part.LastSeen;
  }

  // The counts from the first row dated `from` on, as the plain scan keeps them.
  std::size_t reached = 0;
  while (reached < reads.size() && !reads[reached].Reached) ++reached;
  if (reached == reads.size()) {
    counts->HeaderSeen = true;
    return LogScanDone;
  }
  *counts = reads[reached].Counts;
  std::size_t junkPart = reads.size();
  if (counts->Garbage > 0) junkPart = reached;
  for (std::size_t k = reached + 1; k < reads.size(); ++k) {
    bool junkHere = false;
    AddCounts(counts, reads[k].Before, &junkHere);
    if (junkHere) junkPart = k;
    AddCounts(counts, reads[k].Counts, &junkHere);
    if (junkHere) junkPart = k;
  }
  counts->HeaderSeen = true;
  if (junkPart < reads.size()) {
    // Lines are counted within each part; the ones before are counted only now.
    std::int64_t lines = begin > 0 ? LinesBefore(path, begin) : 0;
    for (std::size_t k = 0; k < junkPart; ++k) lines += reads[k].Lines;
    counts->FirstGarbageLine += lines;
  }
  return LogScanDone;
}
