#pragma once
// The CSV log's writer under ReadingLog, for log/ and its tests only: a
// header once, then one row a reading, appended, never rewritten. Rows that
// cannot be written wait in memory (up to a day of them) and go out in order
// once the file can be written again.
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "log/log_file.h"

// Rows older than this, counted from the newest, give way while the file cannot be written.
inline constexpr std::int64_t CsvLogKeepSeconds = 86400;
// How often a log that cannot be written is tried again.
inline constexpr std::int64_t CsvLogRetryMs = 5000;
// A row written reaches the disk within this long, whatever the interval.
inline constexpr std::int64_t CsvLogSyncEveryMs = 60000;

// Owns its file: closed when the log goes, moved but never copied.
struct CsvLog {
  CsvLog() = default;
  CsvLog(CsvLog&& other) noexcept;
  CsvLog& operator=(CsvLog&& other) noexcept;
  CsvLog(const CsvLog&) = delete;
  CsvLog& operator=(const CsvLog&) = delete;
  ~CsvLog();

  FileHandle File = NoFile;
  std::string Path;
  struct Row {
    std::int64_t Time;
    std::string Text;
  };
  std::deque<Row> Pending;          // in time order, not yet in the file
  std::int64_t Dropped = 0;         // rows given up since the last report
  std::uint64_t WriteFailures = 0;  // failed opens and writes, for the metrics
  bool Failing = false;             // since the last failure, until a write succeeds
  std::int64_t NextTryMs = 0;
  bool Unsynced = false;             // rows were written since the last sync
  std::int64_t UnsyncedSinceMs = 0;  // when the first of them was
};

enum class LogOpen {
  Opened,
  Foreign,  // another program's file, or no file (a FIFO, a device, a folder): never written to
  Failed,   // cannot be opened or written now
};

// Opens the log for appending: a new or empty file gets the header (once,
// whatever other writers do at the same moment); an existing one must start
// with it (a UTF-8 byte-order mark before it is accepted) and is left as it
// is. failure says what is wrong unless Opened.
LogOpen OpenCsvLog(const std::string& path, CsvLog& log, Failure& failure);

// Puts a row in line behind those still waiting; drops the oldest beyond a day.
void QueueCsvRow(CsvLog& log, std::int64_t unixSeconds, std::string row);

// What a flush came to, for the caller to report.
struct LogFlush {
  enum Change { None, Failed, Resumed } Change = None;
  Failure Why;               // Failed: what went wrong
  std::size_t Written = 0;   // rows written by this flush
  std::int64_t Dropped = 0;  // Resumed: rows that were given up meanwhile
  bool CutLineDropped = false;  // the file ended inside a line, which went first
};

// Writes the waiting rows, each in one write and never a part of one, the
// first on a line of its own: a last line the file ends inside (cut short by
// a crash) is dropped first, or closed when it is longer than any row. The
// name is checked first: a log moved or deleted is opened afresh by its
// name, an emptied one gets its header again. `reopen` (SIGHUP) opens it by
// its name in any case. While failing, it tries at most every CsvLogRetryMs.
LogFlush FlushCsvLog(CsvLog& log, std::int64_t nowMs, bool reopen = false);
// The last try before the log is closed: made at once, whenever the last
// failure was, so no row is given up for the retry's pause.
LogFlush FlushCsvLogBeforeClosing(CsvLog& log, std::int64_t nowMs);

// Syncs the file now; false when it cannot.
bool SyncCsvLog(CsvLog& log);
// Syncs it once the oldest row not yet synced has waited CsvLogSyncEveryMs;
// a failed sync counts among the write failures and is tried again as long
// after.
void SyncCsvLogWhenDue(CsvLog& log, std::int64_t nowMs);
// Closes the file before the log goes, as when it is to be opened afresh.
void CloseCsvLog(CsvLog& log);
