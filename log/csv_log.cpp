#include "log/csv_log.h"

#include <algorithm>
#include <cstring>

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
// writer's row is half-way in. False with why when the file cannot be read
// or written.
bool EndCutLine(FileHandle file, bool* dropped, std::string& why) {
  *dropped = false;
  const std::int64_t size = FileSize(file);
  if (size < 0) {
    why = "cannot read its size";
    return false;
  }
  if (size == 0) return true;
  // A line of a row's length or less has the line end before it in here.
  char tail[LogLongestLine + 1];
  const std::int64_t from = std::max<std::int64_t>(0, size - static_cast<std::int64_t>(sizeof tail));
  const std::size_t length = static_cast<std::size_t>(size - from);
  if (ReadFileAt(file, from, tail, length) != static_cast<std::int64_t>(length)) {
    why = "cannot read it";
    return false;
  }
  const std::string_view end(tail, length);
  if (end.back() == '\n') return true;
  const std::size_t newline = end.rfind('\n');
  if (newline != std::string_view::npos && TruncateFile(file, from + static_cast<std::int64_t>(newline) + 1)) {
    *dropped = true;
    return true;
  }
  return AppendToFile(file, "\n", why);
}

// The header goes into an empty file under the writers' lock, so of several
// writers finding it empty only the first writes it.
bool WriteHeaderIfEmpty(FileHandle file, std::string& why) {
  if (!LockLogWriters(file)) {
    why = "another program holds its lock";
    return false;
  }
  const std::int64_t size = FileSize(file);
  bool ok = size >= 0;
  if (!ok) why = "cannot read its size";
  if (size == 0) ok = AppendToFile(file, std::string(CsvLogHeader) + '\n', why);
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

LogFlush Fail(CsvLog& log, LogFlush result, const std::string& why, std::int64_t nowMs) {
  ++log.WriteFailures;
  CloseCsvLog(log);
  log.NextTryMs = nowMs + CsvLogRetryMs;
  if (!log.Failing) {
    log.Failing = true;
    result.Change = LogFlush::Failed;
    result.Why = why;
  }
  return result;
}

}  // namespace

LogOpen OpenCsvLog(const std::string& path, CsvLog& log, std::string& why) {
  CloseCsvLog(log);
  log.Path = path;
  bool notAFile = false;
  log.File = OpenAppendFile(path, why, &notAFile);
  if (log.File == NoFile) return notAFile ? LogOpen::Foreign : LogOpen::Failed;
  if (FileIdentity identity; !IdentityOfFile(log.File, identity)) {
    why = "cannot tell which file it is";
    return Refuse(log, LogOpen::Failed);
  }
  std::int64_t size = FileSize(log.File);
  if (size == 0) {
    if (!WriteHeaderIfEmpty(log.File, why)) return Refuse(log, LogOpen::Failed);
    size = FileSize(log.File);
  }
  if (size < 0) {
    why = "cannot read its size";
    return Refuse(log, LogOpen::Failed);
  }
  char head[LogLongestLine + 8] = {};
  const std::int64_t got = ReadFileAt(log.File, 0, head, sizeof head);
  if (got < 0) {
    why = "cannot read it";
    return Refuse(log, LogOpen::Failed);
  }
  const std::string_view first(head, static_cast<std::size_t>(got));
  if (!IsOurHeader(first)) {
    why = "it is not a log of this program: " + ForeignStartText(first);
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

  std::string why;
  // Moved or deleted (rotation): the name gets a file of its own again.
  if (log.File != NoFile && !NamesOpenFile(log)) CloseCsvLog(log);
  if (log.File == NoFile) {
    // A fresh open has seen to the header.
    if (OpenCsvLog(log.Path, log, why) != LogOpen::Opened) return Fail(log, result, why, nowMs);
  } else {
    // Emptied under the writer (copytruncate): the header comes first again.
    const std::int64_t size = FileSize(log.File);
    if (size < 0) return Fail(log, result, "cannot read its size", nowMs);
    if (size == 0 && !WriteHeaderIfEmpty(log.File, why)) return Fail(log, result, why, nowMs);
  }

  // Appends from several writers are not one step everywhere (Wine and
  // network shares find the end, then write there): the rows go in under the
  // writers' lock, so one never lands on top of another's.
  const bool locked = !log.Pending.empty();
  if (locked && !LockLogWriters(log.File)) return Fail(log, result, "another program holds its lock", nowMs);
  if (locked && !EndCutLine(log.File, &result.CutLineDropped, why)) {
    UnlockLogWriters(log.File);
    return Fail(log, result, why, nowMs);
  }
  while (!log.Pending.empty()) {
    const std::string& row = log.Pending.front().Text;
    const std::int64_t before = FileSize(log.File);
    std::size_t written = 0;
    if (!AppendToFile(log.File, row, why, &written)) {
      // Never half a row: the part that went out is taken back. Should that
      // fail, the next flush drops it before its rows.
      if (written > 0 && before >= 0 && FileSize(log.File) == before + static_cast<std::int64_t>(written)) {
        TruncateFile(log.File, before);
      }
      UnlockLogWriters(log.File);
      return Fail(log, result, why, nowMs);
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

void CloseCsvLog(CsvLog& log) {
  if (log.File != NoFile) CloseFile(log.File);
  log.File = NoFile;
}
