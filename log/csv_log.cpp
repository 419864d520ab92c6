#include "log/csv_log.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "log/log_format.h"

namespace {

// The first line is our header with its line end (a \r before it, as a file
// edited on Windows has, a UTF-8 byte-order mark, as Excel saves, and empty
// fields after it, as a spreadsheet pads it, are accepted).
bool IsOurHeader(std::string_view head) {
  SkipByteOrderMark(head);
  const std::size_t end = head.find('\n');
  if (end == std::string_view::npos) return false;
  std::string_view line = head.substr(0, end);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return IsCsvLogHeader(line);
}

// A last line without its line end was cut short (by a crash, a full disk):
// it goes before the next row, which would otherwise join it. It is dropped,
// not closed: closed, a row cut inside its temperature ("23.5" to "2") would
// read as a whole row with a wrong value, and the reader, which skips a line
// without its end, would take it from then on. A line longer than any row
// can never be read as one; it is closed instead, so no more than a row's
// bytes is ever taken away. Runs under the writers' lock, so no other
// writer's row is half-way in. False with failure when the file cannot be read
// or written.
bool EndCutLine(FileHandle file, bool* dropped, Failure& failure) {
  *dropped = false;
  const std::int64_t size = FileSize(file);
  if (size < 0) {
    failure = OwnFailure("cannot read its size");
    return false;
  }
  if (size == 0) return true;
  // A line of a row's length or less has the line end before it in here.
  char tail[LogLongestLine + 1];
  const std::int64_t from = std::max<std::int64_t>(0, size - static_cast<std::int64_t>(sizeof tail));
  const std::size_t length = static_cast<std::size_t>(size - from);
  if (ReadFileAt(file, from, tail, length) != static_cast<std::int64_t>(length)) {
    failure = OwnFailure("cannot read it");
    return false;
  }
  const std::string_view end(tail, length);
  if (end.back() == '\n') return true;
  const std::size_t newline = end.rfind('\n');
  if (newline != std::string_view::npos && TruncateFile(file, from + static_cast<std::int64_t>(newline) + 1)) {
    *dropped = true;
    return true;
  }
  return AppendToFile(file, "\n", failure);
}

// The header goes into an empty file under the writers' lock, so of several
// writers finding it empty only the first writes it.
bool WriteHeaderIfEmpty(FileHandle file, Failure& failure) {
  if (!LockLogWriters(file)) {
    failure = OwnFailure("another program holds its lock");
    return false;
  }
  const std::int64_t size = FileSize(file);
  bool ok = size >= 0;
  if (!ok) failure = OwnFailure("cannot read its size");
  if (size == 0) ok = AppendToFile(file, std::string(CsvLogHeader) + '\n', failure);
  UnlockLogWriters(file);
  return ok;
}

LogOpen Refuse(CsvLog& log, LogOpen what) {
  CloseCsvLog(log);
  return what;
}

bool NamesOpenFile(const CsvLog& log) {
  FileIdentity named, open;
  return IdentityOfPath(log.Path, named) && IdentityOfFile(log.File, open) && named == open;
}

LogFlush Fail(CsvLog& log, LogFlush result, const Failure& failure, std::int64_t nowMs) {
  ++log.WriteFailures;
  CloseCsvLog(log);
  log.NextTryMs = nowMs + CsvLogRetryMs;
  if (!log.Failing) {
    log.Failing = true;
    result.Change = LogFlush::Failed;
    result.Why = failure;
  }
  return result;
}

}  // namespace

LogOpen OpenCsvLog(const std::string& path, CsvLog& log, Failure& failure) {
  CloseCsvLog(log);
  log.Path = path;
  bool notAFile = false;
  log.File = OpenAppendFile(path, failure, &notAFile);
  if (log.File == NoFile) return notAFile ? LogOpen::Foreign : LogOpen::Failed;
  if (FileIdentity identity; !IdentityOfFile(log.File, identity)) {
    failure = OwnFailure("cannot tell which file it is");
    return Refuse(log, LogOpen::Failed);
  }
  std::int64_t size = FileSize(log.File);
  if (size == 0) {
    if (!WriteHeaderIfEmpty(log.File, failure)) return Refuse(log, LogOpen::Failed);
    size = FileSize(log.File);
  }
  if (size < 0) {
    failure = OwnFailure("cannot read its size");
    return Refuse(log, LogOpen::Failed);
  }
  char head[LogLongestLine + 8] = {};
  const std::int64_t got = ReadFileAt(log.File, 0, head, sizeof head);
  if (got < 0) {
    failure = OwnFailure("cannot read it");
    return Refuse(log, LogOpen::Failed);
  }
  const std::string_view first(head, static_cast<std::size_t>(got));
  if (!IsOurHeader(first)) {
    failure = OwnFailure("it is not a log of this program: " + ForeignStartText(first));
    return Refuse(log, LogOpen::Foreign);
  }
  return LogOpen::Opened;
}

void QueueCsvRow(CsvLog& log, std::int64_t unixSeconds, std::string row) {
  log.Pending.push_back(CsvLog::Row{unixSeconds, std::move(row)});
  while (log.Pending.back().Time - log.Pending.front().Time >= CsvLogKeepSeconds) {
    log.Pending.pop_front();
    ++log.Dropped;
  }
}

LogFlush FlushCsvLog(CsvLog& log, std::int64_t nowMs, bool reopen) {
  LogFlush result;
  if (reopen) CloseCsvLog(log);
  if (log.Pending.empty() && !reopen) return result;
  if (log.Failing && nowMs < log.NextTryMs && !reopen) return result;

  Failure failure;
  // Moved or deleted (rotation): the name gets a file of its own again.
  if (log.File != NoFile && !NamesOpenFile(log)) CloseCsvLog(log);
  if (log.File == NoFile) {
    // A fresh open has seen to the header.
    if (OpenCsvLog(log.Path, log, failure) != LogOpen::Opened) return Fail(log, result, failure, nowMs);
  } else {
    // Emptied under the writer (copytruncate): the header comes first again.
    const std::int64_t size = FileSize(log.File);
    if (size < 0) return Fail(log, result, OwnFailure("cannot read its size"), nowMs);
    if (size == 0 && !WriteHeaderIfEmpty(log.File, failure)) return Fail(log, result, failure, nowMs);
  }

  // Appends from several writers are not one step everywhere (Wine and
  // network shares find the end, then write there): the rows go in under the
  // writers' lock, so one never lands on top of another's.
  const bool locked = !log.Pending.empty();
  if (locked && !LockLogWriters(log.File))
    return Fail(log, result, OwnFailure("another program holds its lock"), nowMs);
  if (locked && !EndCutLine(log.File, &result.CutLineDropped, failure)) {
    UnlockLogWriters(log.File);
    return Fail(log, result, failure, nowMs);
  }
  while (!log.Pending.empty()) {
    const std::string& row = log.Pending.front().Text;
    const std::int64_t before = FileSize(log.File);
    std::size_t written = 0;
    if (!AppendToFile(log.File, row, failure, &written)) {
      // Never half a row: the part that went out is taken back. Should that
      // fail, the next flush drops it before its rows.
      if (written > 0 && before >= 0 && FileSize(log.File) == before + static_cast<std::int64_t>(written)) {
        TruncateFile(log.File, before);
      }
      UnlockLogWriters(log.File);
      return Fail(log, result, failure, nowMs);
    }
    log.Pending.pop_front();
    ++result.Written;
    if (!log.Unsynced) log.UnsyncedSinceMs = nowMs;
    log.Unsynced = true;
  }
  if (locked) UnlockLogWriters(log.File);
  if (log.Failing) {
    log.Failing = false;
    result.Change = LogFlush::Resumed;
    result.Dropped = log.Dropped;
    log.Dropped = 0;
  }
  return result;
}

LogFlush FlushCsvLogBeforeClosing(CsvLog& log, std::int64_t nowMs) {
  log.NextTryMs = nowMs;
  return FlushCsvLog(log, nowMs);
}

bool SyncCsvLog(CsvLog& log) {
  if (log.File == NoFile || !SyncFile(log.File)) return false;
  log.Unsynced = false;
  return true;
}

void SyncCsvLogWhenDue(CsvLog& log, std::int64_t nowMs) {
  if (!log.Unsynced || nowMs - log.UnsyncedSinceMs < CsvLogSyncEveryMs) return;
  if (SyncCsvLog(log)) return;
  ++log.WriteFailures;
  log.UnsyncedSinceMs = nowMs;
}

// Every member moves: one added to the log is added here.
CsvLog::CsvLog(CsvLog&& other) noexcept
    : File(std::exchange(other.File, NoFile)),
      Path(std::move(other.Path)),
      Pending(std::move(other.Pending)),
      Dropped(other.Dropped),
      WriteFailures(other.WriteFailures),
      Failing(other.Failing),
      NextTryMs(other.NextTryMs),
      Unsynced(other.Unsynced),
      UnsyncedSinceMs(other.UnsyncedSinceMs) {}

CsvLog& CsvLog::operator=(CsvLog&& other) noexcept {
  if (this == &other) return *this;
  CloseCsvLog(*this);
  File = std::exchange(other.File, NoFile);
  Path = std::move(other.Path);
  Pending = std::move(other.Pending);
  Dropped = other.Dropped;
  WriteFailures = other.WriteFailures;
  Failing = other.Failing;
  NextTryMs = other.NextTryMs;
  Unsynced = other.Unsynced;
  UnsyncedSinceMs = other.UnsyncedSinceMs;
  return *this;
}

CsvLog::~CsvLog() { CloseCsvLog(*this); }

void CloseCsvLog(CsvLog& log) {
  if (log.File != NoFile) CloseFile(log.File);
  log.File = NoFile;
}
