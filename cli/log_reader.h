#pragma once
// Reads a barometer CSV log once, front to back, in fixed-size chunks, and
// hands every good row to a callback. Memory use does not grow with the file.
#include <cstddef>
#include <cstdint>
#include <string_view>

struct LogRow {
  std::int64_t Time;  // Unix seconds, UTC
  std::int32_t PressurePa;
  double TemperatureC;
};

// Whole-second UTC time as the log writes it: 2026-12-21T03:05:00Z.
// Returns 1 and the Unix time, or 0 for anything else.
int ParseLogTime(std::string_view text, std::int64_t* unixSeconds);

// One line without its line end. Returns 1 when it is a row the log writer
// could have written: six fields, the pressures agreeing with each other.
int ParseLogRow(std::string_view line, LogRow* row);

enum LogScanResult {
  LogScanDone = 0,       // the rows went through the callback (maybe none)
  LogScanNotFound,       // the file cannot be opened
  LogScanForeignHeader,  // the first line is not the log header
  LogScanReadError,      // reading stopped part-way
};

struct LogScanCounts {
  std::int64_t Rows;            // handed to the callback
  std::int64_t Garbage;         // lines that are not rows, skipped
  std::int64_t OutOfOrder;      // rows earlier than a row before them, skipped
  int PartialLastLine;          // the file ends inside a line, which is ignored
  int HeaderSeen;               // 0 for an empty file
};

using LogRowSink = void (*)(const LogRow& row, void* context);

// Rows come out in time order (equal times allowed); rows going back in
// time are dropped, so a clock set back never draws a line backwards.
LogScanResult ScanLogFile(const char* path, LogRowSink sink, void* context, LogScanCounts* counts);

// Rows from `notBefore` on, and perhaps a few before: in a file over 1 MiB
// the older part is skipped by bisection on the rows' times, so the 3-hour
// tendency of a year-long log costs only its last hours. The counts cover
// what was read.
LogScanResult ScanLogFileSince(const char* path, std::int64_t notBefore, LogRowSink sink, void* context,
                               LogScanCounts* counts);

// The same over bytes already in memory (the file's whole content).
LogScanResult ScanLogBytes(std::string_view bytes, LogRowSink sink, void* context, LogScanCounts* counts);
