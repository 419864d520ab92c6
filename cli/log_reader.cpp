#include "cli/log_reader.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "cli/csv_log.h"
#include "cli/plot_file.h"
#include "monitor/report.h"

namespace {

// No row is longer than this; longer lines are garbage and are not kept.
constexpr std::size_t LongestLine = 160;
constexpr std::size_t ChunkBytes = 1 << 20;

int Digit(char c) { return c >= '0' && c <= '9' ? c - '0' : -1; }

// Exactly `n` digits at `at`.
int FixedDigits(std::string_view text, std::size_t at, std::size_t n, int* value) {
  int v = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    const int d = Digit(text[i]);
    if (d < 0) return 0;
    v = v * 10 + d;
  }
  *value = v;
  return 1;
}

// Days from 1970-01-01 to a proleptic Gregorian date (H. Hinnant's method).
std::int64_t DaysFromCivil(int y, int m, int d) {
  y -= m <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return static_cast<std::int64_t>(era) * 146097 + doe - 719468;
}

int DaysInMonth(int y, int m) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : days[m - 1];
}

// A row is read left to right in one pass, each field up to its comma: this
// runs for every row of logs a year long.
struct Cursor {
  const char* At;
  const char* End;
};

int TakeChar(Cursor* c, char ch) {
  if (c->At == c->End || *c->At != ch) return 0;
  ++c->At;
  return 1;
}

// Optional minus, digits without leading zeros. Sets the magnitude and sign.
int TakeWhole(Cursor* c, std::int64_t* magnitude, int* negative, std::ptrdiff_t maxDigits) {
  *negative = TakeChar(c, '-');
  const char* first = c->At;
  std::int64_t v = 0;
  while (c->At != c->End && Digit(*c->At) >= 0 && c->At - first < maxDigits) v = v * 10 + Digit(*c->At++);
  const std::ptrdiff_t n = c->At - first;
  if (n == 0 || (n > 1 && *first == '0') || (c->At != c->End && Digit(*c->At) >= 0)) return 0;
  *magnitude = v;
  return 1;
}

// One decimal after a full stop, as the value texts are written: "-0.5", "1013.2".
int TakeTenths(Cursor* c, std::int64_t* tenths) {
  std::int64_t whole = 0;
  int negative = 0;
  if (!TakeWhole(c, &whole, &negative, 9) || !TakeChar(c, '.') || c->At == c->End) return 0;
  const int last = Digit(*c->At++);
  if (last < 0) return 0;
  const std::int64_t v = whole * 10 + last;
  *tenths = negative ? -v : v;
  return 1;
}

int TakeNaN(Cursor* c) {
  if (c->End - c->At < 3 || c->At[0] != 'N' || c->At[1] != 'a' || c->At[2] != 'N') return 0;
  c->At += 3;
  return 1;
}

// A column the reader does not need (mmHg, hPa, altitude): what a
// spreadsheet may make of it, a number with any decimals or none, NaN, or
// nothing; it may disagree with the pascals, which count.
int SkipLooseNumber(Cursor* c) {
  if (TakeNaN(c)) return 1;
  const int minus = TakeChar(c, '-');
  int digits = 0;
  while (c->At != c->End && Digit(*c->At) >= 0) ++c->At, ++digits;
  if (TakeChar(c, '.')) {
    while (c->At != c->End && Digit(*c->At) >= 0) ++c->At, ++digits;
  }
  return digits > 0 || (!minus && (c->At == c->End || *c->At == ','));
}

constexpr std::string_view Utf8Mark = "\xEF\xBB\xBF";

struct Scanner {
  LogRowSink Sink;
  void* Context;
  LogScanCounts* Counts;
  std::int64_t NotAfter;
  // The newest row is held back until the next one shows whether it was
  // the one out of order: a single wrong time never hides what follows.
  LogRow Held;
  int HaveHeld;
  std::int64_t LastTime;  // of the last row handed on
  int HaveLast;
  std::int64_t Line;      // the number of the line being read
  int LineKnown;          // 0 when reading began inside the file
  int Foreign;
  std::string Carry;
  int CarryOverlong;
  int SkipPartial;  // reading starts inside a line: drop it
};

void HandOn(Scanner& s, const LogRow& row) {
  s.HaveLast = 1;
  s.LastTime = row.Time;
  ++s.Counts->Rows;
  s.Sink(row, s.Context);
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
  s.HaveHeld = 1;
}

void GarbageLine(Scanner& s) {
  if (s.Counts->Garbage++ == 0) s.Counts->FirstGarbageLine = s.LineKnown ? s.Line : 0;
}

void TakeLine(Scanner& s, std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (!s.Counts->HeaderSeen) {
    // Excel's "CSV UTF-8" puts a byte-order mark before the header.
    if (line.substr(0, Utf8Mark.size()) == Utf8Mark) line.remove_prefix(Utf8Mark.size());
    if (line != CsvLogHeader) {
      s.Foreign = 1;
      return;
    }
    s.Counts->HeaderSeen = 1;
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
    s.SkipPartial = 0;
  }
  while (!chunk.empty() && !s.Foreign) {
    const std::size_t end = chunk.find('\n');
    if (end == std::string_view::npos) {
      if (s.Carry.size() + chunk.size() > LongestLine) {
        s.CarryOverlong = 1;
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
      s.CarryOverlong = 0;
      s.Carry.clear();
      if (!s.Counts->HeaderSeen) s.Foreign = 1;
      else GarbageLine(s);
    } else if (!s.Carry.empty()) {
      if (s.Carry.size() + piece.size() > LongestLine) {
        s.Carry.clear();
        if (!s.Counts->HeaderSeen) s.Foreign = 1;
        else GarbageLine(s);
      } else {
        s.Carry.append(piece);
        TakeLine(s, s.Carry);
        s.Carry.clear();
      }
    } else if (piece.size() > LongestLine) {
      if (!s.Counts->HeaderSeen) s.Foreign = 1;
      else GarbageLine(s);
    } else {
      TakeLine(s, piece);
    }
  }
}

LogScanResult Finish(Scanner& s) {
  if (s.HaveHeld && !s.Foreign) {
    HandOn(s, s.Held);
    s.HaveHeld = 0;
  }
  if (!s.Foreign && (s.CarryOverlong || !s.Carry.empty())) {
    // A line without its line end: a writer stopped in the middle of it, so
    // even a row that parses may have lost digits. A header being written
    // is the start of an empty log.
    const std::string_view header = CsvLogHeader;
    if (!s.Counts->HeaderSeen && s.Carry.substr(0, Utf8Mark.size()) == Utf8Mark) s.Carry.erase(0, Utf8Mark.size());
    if (!s.Counts->HeaderSeen && (s.CarryOverlong || header.substr(0, s.Carry.size()) != s.Carry)) {
      s.Foreign = 1;
    } else if (!s.Counts->HeaderSeen && s.Carry == header) {
      s.Counts->HeaderSeen = 1;
    } else {
      s.Counts->PartialLastLine = 1;
    }
  }
  return s.Foreign ? LogScanForeignHeader : LogScanDone;
}

void StartScan(Scanner& s, LogRowSink sink, void* context, LogScanCounts* counts, std::int64_t notAfter) {
  *counts = LogScanCounts{};
  s.Sink = sink;
  s.Context = context;
  s.Counts = counts;
  s.NotAfter = notAfter;
  s.Held = LogRow{};
  s.HaveHeld = 0;
  s.LastTime = 0;
  s.HaveLast = 0;
  s.Line = 0;
  s.LineKnown = 1;
  s.Foreign = 0;
  s.CarryOverlong = 0;
  s.SkipPartial = 0;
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

// The time of the first whole row after `offset`; 0 when there is none.
int RowTimeAfter(std::FILE* file, std::int64_t offset, std::int64_t* time) {
  char probe[2 * LongestLine + 2];
  if (!SeekPlotFile(file, offset)) return 0;
  const std::string_view bytes(probe, std::fread(probe, 1, sizeof probe, file));
  const std::size_t start = bytes.find('\n');
  if (start == std::string_view::npos) return 0;
  const std::size_t end = bytes.find('\n', start + 1);
  if (end == std::string_view::npos) return 0;
  std::string_view line = bytes.substr(start + 1, end - start - 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  LogRow row{};
  if (!ParseLogRow(line, &row)) return 0;
  *time = row.Time;
  return 1;
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

int ParseLogTime(std::string_view t, std::int64_t* unixSeconds) {
  if (t.size() != 20 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':' || t[19] != 'Z') {
    return 0;
  }
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  if (!FixedDigits(t, 0, 4, &y) || !FixedDigits(t, 5, 2, &mo) || !FixedDigits(t, 8, 2, &d) ||
      !FixedDigits(t, 11, 2, &h) || !FixedDigits(t, 14, 2, &mi) || !FixedDigits(t, 17, 2, &s)) {
    return 0;
  }
  if (mo < 1 || mo > 12 || d < 1 || d > DaysInMonth(y, mo) || h > 23 || mi > 59 || s > 59) return 0;
  *unixSeconds = DaysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s;
  return 1;
}

int ParseLogRow(std::string_view line, LogRow* row) {
  constexpr std::size_t TimeWidth = 20;
  std::int64_t time = 0;
  if (line.size() <= TimeWidth || line[TimeWidth] != ',' || !ParseLogTime(line.substr(0, TimeWidth), &time)) return 0;
  Cursor c{line.data() + TimeWidth + 1, line.data() + line.size()};
  std::int64_t pa = 0, temperature = 0;
  int negative = 0;
  if (!TakeWhole(&c, &pa, &negative, 10) || !TakeChar(&c, ',')) return 0;
  if (negative) pa = -pa;
  if (pa < INT32_MIN || pa > INT32_MAX || (negative && pa == 0)) return 0;
  for (int column = 0; column < 3; ++column) {
    if (!SkipLooseNumber(&c) || !TakeChar(&c, ',')) return 0;
  }
  // The temperature is the last field, where a crash cuts a row: only the
  // writer's own form, one decimal, is taken.
  if (!TakeTenths(&c, &temperature) || c.At != c.End || temperature < -32768 || temperature > 32767) return 0;

  row->Time = time;
  row->PressurePa = static_cast<std::int32_t>(pa);
  row->TemperatureC = static_cast<double>(temperature) / 10.0;
  return 1;
}

std::int64_t LatestLogTime() {
  return static_cast<std::int64_t>(std::time(nullptr)) + LogFutureSlackSeconds;
}

LogScanResult ScanLogBytes(std::string_view bytes, LogRowSink sink, void* context, LogScanCounts* counts,
                           std::int64_t notAfter) {
  Scanner s;
  StartScan(s, sink, context, counts, notAfter);
  TakeChunk(s, bytes);
  return Finish(s);
}

LogScanResult ScanLogFile(const char* path, LogRowSink sink, void* context, LogScanCounts* counts,
                          std::int64_t notAfter) {
  *counts = LogScanCounts{};
  std::unique_ptr<std::FILE, FileCloser> file(OpenPlotFile(path, "rb"));
  if (!file) return LogScanNotFound;
  Scanner s;
  StartScan(s, sink, context, counts, notAfter);
  return ReadRest(s, file.get());
}

LogScanResult ScanLogFileSince(const char* path, std::int64_t notBefore, LogRowSink sink, void* context,
                               LogScanCounts* counts, std::int64_t notAfter) {
  *counts = LogScanCounts{};
  std::unique_ptr<std::FILE, FileCloser> file(OpenPlotFile(path, "rb"));
  if (!file) return LogScanNotFound;
  Scanner s;
  StartScan(s, sink, context, counts, notAfter);
  const std::int64_t size = PlotFileSize(file.get());
  if (size <= static_cast<std::int64_t>(ChunkBytes)) return ReadRest(s, file.get());

  char head[LongestLine + 2];
  const std::string_view first(head, std::fread(head, 1, sizeof head, file.get()));
  const std::size_t end = first.find('\n');
  if (end == std::string_view::npos) return LogScanForeignHeader;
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
  if (s.SkipPartial) s.LineKnown = 0;
  return ReadRest(s, file.get());
}

std::string ForeignStartText(std::string_view head) {
  if (head.substr(0, 2) == "\xFF\xFE" || head.substr(0, 2) == "\xFE\xFF") {
    return "it starts with a UTF-16 byte-order mark (it is not UTF-8 text; save it as CSV UTF-8)";
  }
  std::string text;
  if (head.substr(0, Utf8Mark.size()) == Utf8Mark) {
    text = "it starts with a byte-order mark, and ";
    head.remove_prefix(Utf8Mark.size());
  }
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
