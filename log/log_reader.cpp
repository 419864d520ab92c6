#include "log/log_reader.h"

#include <charconv>
#include <cstdio>
#include <memory>
#include <string>

#include "log/csv_log.h"
#include "log/log_file.h"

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
};

void HandOn(Scanner& s, const LogRow& row) {
  s.HaveLast = true;
  s.LastTime = row.Time;
  ++s.Counts->Rows;
  s.Sink(row);
}

void TakeRow(Scanner& s, const LogRow& row) {
  if (row.Time > s.NotAfter) {
    ++s.Counts->Future;
    return;
  }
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
  if (!ParseLogRow(line, &row)) {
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

}  // namespace

bool ParseLogRow(std::string_view line, LogRow* row) {
  constexpr std::size_t TimeWidth = 20;
  std::int64_t time = 0;
  if (line.size() <= TimeWidth || line[TimeWidth] != ',' || !ParseLogTime(line.substr(0, TimeWidth), &time))
    return false;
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

std::int64_t LatestLogTime() { return UnixSecondsNow() + LogFutureSlackSeconds; }

LogScanResult ScanLogBytes(std::string_view bytes, const LogRowSink& sink, LogScanCounts* counts,
                           std::int64_t notAfter) {
  Scanner s;
  StartScan(s, sink, counts, notAfter);
  TakeChunk(s, bytes);
  return Finish(s);
}

LogScanResult ScanLogFile(const char* path, const LogRowSink& sink, LogScanCounts* counts, std::int64_t notAfter,
                          std::string* why) {
  *counts = LogScanCounts{};
  std::string notOpened;
  StdioFile file(OpenLogToRead(path, why ? *why : notOpened));
  if (!file) return LogScanNotFound;
  Scanner s;
  StartScan(s, sink, counts, notAfter);
  return ReadRest(s, file.get());
}

LogScanResult ScanLogFileSince(const char* path, std::int64_t notBefore, const LogRowSink& sink, LogScanCounts* counts,
                               std::int64_t notAfter) {
  *counts = LogScanCounts{};
  std::string notOpened;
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

  // Every row up to `low` is older than notBefore; rows are in time order
  // but for a few, and a probe that finds no row moves the start earlier.
  std::int64_t low = static_cast<std::int64_t>(end) + 1, high = size;
  while (high - low > 65536) {
    const std::int64_t middle = low + (high - low) / 2;
    std::int64_t time = 0;
    if (RowTimeAfter(file.get(), middle, &time) && time < notBefore) {
      low = middle;
    } else {
      high = middle;
    }
  }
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

std::string ForeignStartText(std::string_view head) {
  if (head.substr(0, 2) == "\xFF\xFE" || head.substr(0, 2) == "\xFE\xFF") {
    return "it starts with a UTF-16 byte-order mark (it is not UTF-8 text; save it as CSV UTF-8)";
  }
  std::string text;
  if (SkipByteOrderMark(head)) text = "it starts with a byte-order mark, and ";
  const std::size_t end = head.find_first_of("\r\n");
  std::string_view line = head.substr(0, end);
  const bool cut = line.size() > 60 || (end == std::string_view::npos && !line.empty() && line.size() >= 60);
  if (line.size() > 60) line = line.substr(0, 60);
  std::string shown;
  for (const char c : line) {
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
