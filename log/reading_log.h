#pragma once
// The log as the reader and the window keep it, from its opening to its
// last sync: rows that cannot be written wait in memory and are tried again,
// a log moved, emptied or asked to be reopened gets its file again, what was
// written reaches the disk in time and before the log is closed. Its changes
// of state are told through one listener. The writer under it stays inside
// log/. Time comes from the caller: a steady clock in milliseconds for the
// pauses, and the wall clock's seconds for the rows and the news.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "monitor/failure.h"
#include "monitor/reading.h"

// A change in the log's state, told once when it happens.
enum class LogChange {
  Failed,          // cannot be written now: its rows wait in memory
  Resumed,         // written again after a failure
  CutLineDropped,  // the file ended inside a line, which went before the rows
};
struct LogNews {
  LogChange Change;
  std::string_view Path;
  Failure Why;               // Failed: what went wrong
  std::int64_t RetryMs = 0;  // Failed: how often it is tried again
  std::size_t Written = 0;   // Resumed: the rows from memory
  std::int64_t Dropped = 0;  // Resumed: the rows given up meanwhile (over a day)
  std::int64_t Time = 0;     // the caller's unix seconds when it was found
};
// Called on the thread that tends the log; may be empty to be told nothing.
using LogListener = std::function<void(const LogNews& news)>;

struct ReadingLogState;
struct ReadingLogCloser {
  // Syncs what was written and closes the file; writes nothing more.
  void operator()(ReadingLogState* state) const;
};
// One log, open while held: null when there is none.
using ReadingLog = std::unique_ptr<ReadingLogState, ReadingLogCloser>;

enum class ReadingLogOpen {
  Opened,
  Foreign,  // another program's file, or no file (a FIFO, a device, a folder): never written to
  Failed,   // cannot be opened now; tried again as rows come
};

// Opens the log at utf8Path for appending (a new or empty file gets the
// header; an existing one must start with it). Opened and Failed leave the
// log held in `log`, Failed to be tried again by the next tending; Foreign
// leaves it null. failure says what is wrong unless Opened; nothing is told yet.
ReadingLogOpen OpenReadingLog(const std::string& utf8Path, LogListener tell, ReadingLog& log, Failure& failure);

// The reading's row (made here, in the log's form), with its time, in line
// behind those still waiting; the oldest beyond a day give way. Written by
// the next tending.
void AddLogReading(ReadingLog& log, const Reading& reading, std::int64_t unixSeconds);

// Writes what waits (while failing, at most every few seconds), opening the
// log afresh when it was moved or deleted and, with `reopen`, in any case;
// syncs once the oldest row not yet synced has waited long enough. Tells
// what changed: Failed or Resumed first, then CutLineDropped.
void TendReadingLog(ReadingLog& log, std::int64_t nowMs, std::int64_t unixSeconds, bool reopen = false);

// The last try for what still waits, at once whenever the last failure was,
// then the sync and the close: the log is null after. Tells nothing, as no
// later row follows; the count of rows that could not be written.
std::size_t CloseReadingLog(ReadingLog& log, std::int64_t nowMs);

// For the metrics: rows waiting in memory, and the failed tries to write
// (opening it afresh among them) and to sync.
struct ReadingLogCounts {
  std::size_t Pending = 0;
  std::uint64_t WriteFailures = 0;
};
ReadingLogCounts CountsOf(const ReadingLog& log);
