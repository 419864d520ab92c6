#pragma once
// Reads a barometer CSV log once, front to back, in fixed-size chunks, and
// hands every good row to a callback; or only its recent part, found by
// bisection, in parts on several threads. Memory use does not grow with the
// file.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "log/log_format.h"
#include "log/log_time.h"
#include "monitor/failure.h"

struct LogRow {
  std::int64_t Time;  // Unix seconds, UTC
  std::int32_t PressurePa;
  double TemperatureC;
};

// One line without its line end. True when it is a row: six fields, of
// which the time, the pascals and the temperature count; each number may
// have any number of decimals or none, as a spreadsheet saves it (pascals
// with decimals round to the nearest), and empty fields may follow. The
// mmHg, hPa and altitude may be anything a spreadsheet makes of a number (or
// nothing). A row cut short by a crash is known by its missing line end, not
// here: the scan never hands this a last line without one.
bool ParseLogRow(std::string_view line, LogRow* row);

enum LogScanResult {
  LogScanDone = 0,       // the rows went through the callback (maybe none)
  LogScanNotFound,       // the file cannot be opened, or is no regular file
  LogScanForeignHeader,  // the first line is not the log header
  LogScanReadError,      // reading stopped part-way
};

struct LogScanCounts {
  std::int64_t Rows;              // handed to the callback
  std::int64_t Garbage;           // lines that are not rows, skipped
  std::int64_t FirstGarbageLine;  // the number of the first of them, 0 when not known
  std::int64_t OutOfOrder;        // rows out of time order, skipped one by one
  std::int64_t Future;            // rows later than the scan's notAfter, skipped
  bool PartialLastLine;           // the file ends inside a line, which is ignored
  bool HeaderSeen;                // false for an empty file
};

// Takes each row the scan hands on.
using LogRowSink = std::function<void(const LogRow& row)>;

// Rows a few minutes ahead of the clock are taken (a clock a little fast);
// later ones are in the future and skipped.
inline constexpr std::int64_t LogFutureSlackSeconds = 300;
// Now plus that slack, for notAfter.
std::int64_t LatestLogTime();

// Rows come out in time order (equal times allowed). A row out of order is
// skipped alone, whether it is one too early or one too late: of the rows
// around it the one that breaks the order goes. Rows after `notAfter` are
// skipped too. So a clock set back never draws a line backwards, and one
// wrong time never hides the rows after it. A FIFO or a device is refused
// without waiting on it; failure, when given, says why the file was not opened.
LogScanResult ScanLogFile(const char* path, const LogRowSink& sink, LogScanCounts* counts,
                          std::int64_t notAfter = LatestLogTime(), Failure* failure = nullptr);

// Rows from `notBefore` on, and perhaps a few before: in a file over 1 MiB
// the older part is skipped by bisection on the rows' times, so the 3-hour
// tendency of a year-long log costs only its last hours, unless the
// bisection's probes find the times out of order, when all is read. The
// counts cover what was read.
LogScanResult ScanLogFileSince(const char* path, std::int64_t notBefore, const LogRowSink& sink, LogScanCounts* counts,
                               std::int64_t notAfter = LatestLogTime());

// The rows dated `from` or later, from a plain read of the whole file; the
// rows before are read only for their order. The counts cover the lines
// from the first row dated `from` or later on (none when there is no such
// row); INT64_MIN takes every row and counts from line 1.
LogScanResult ScanLogFileFrom(const char* path, std::int64_t from, const LogRowSink& sink, LogScanCounts* counts,
                              std::int64_t notAfter = LatestLogTime());

// The time of the last whole row in the file's last 64 KiB not later than
// notAfter; false when there is none.
bool LastLogRowTime(const char* path, std::int64_t notAfter, std::int64_t* time);

// How ReadLogFileFrom goes about it. The defaults suit real logs; tests make
// them small so that small logs take every path.
struct LogReadTuning {
  std::int64_t BisectFrom = 1 << 20;  // smaller files are read from the start
  std::int64_t BisectStep = 65536;    // the bisection stops this close
  std::int64_t PartBytes = 8 << 20;   // the least a thread is given to read
  int Threads = 0;                    // at most; 0 for one per core
};

// Sinks for `parts` parts of the file, each taking the rows of its part in
// order, the parts in the file's order; each may run on a thread of its own.
// Called again with 1 when the read starts over from the start: what the
// earlier sinks took is then to be dropped.
using LogPartSinks = std::function<std::vector<LogRowSink>(int parts)>;

// The same rows and counts as ScanLogFileFrom, read faster: a large file
// is bisected on the rows' times to skip what is older than `from`, and
// the rest is read in parts on several threads. A file whose times are not
// in order, as far as the bisection's probes and the parts see, is read
// plainly from the start instead.
LogScanResult ReadLogFileFrom(const char* path, std::int64_t from, const LogPartSinks& sinks, LogScanCounts* counts,
                              std::int64_t notAfter = LatestLogTime(), const LogReadTuning& tuning = {});

// The same over bytes already in memory (the file's whole content).
LogScanResult ScanLogBytes(std::string_view bytes, const LogRowSink& sink, LogScanCounts* counts,
                           std::int64_t notAfter = LatestLogTime());

// What a scan skipped, for standard error: "skipped 5 rows of log.csv that
// are not log rows (the first on line 31)", the kinds together in one
// sentence; "" when it skipped nothing.
std::string SkippedRowsText(const LogScanCounts& counts, std::string_view log);
