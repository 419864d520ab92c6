#include "log/reading_log.h"

#include <utility>

#include "log/csv_log.h"
#include "log/log_format.h"

struct ReadingLogState {
  CsvLog Writer;
  LogListener Tell;
};

void ReadingLogCloser::operator()(ReadingLogState* state) const {
  if (state->Writer.Unsynced) SyncCsvLog(state->Writer);
  delete state;
}

namespace {

ReadingLogOpen OpenedAs(LogOpen opened) {
  switch (opened) {
    case LogOpen::Opened: return ReadingLogOpen::Opened;
    case LogOpen::Foreign: return ReadingLogOpen::Foreign;
    case LogOpen::Failed: return ReadingLogOpen::Failed;
  }
  return ReadingLogOpen::Failed;
}

void Tell(const ReadingLogState& state, const LogFlush& flush, std::int64_t unixSeconds) {
  if (!state.Tell) return;
  LogNews news{LogChange::Failed, state.Writer.Path, {}, 0, 0, 0, unixSeconds};
  if (flush.Change == LogFlush::Failed) {
    news.Why = flush.Why;
    news.RetryMs = CsvLogRetryMs;
    state.Tell(news);
  } else if (flush.Change == LogFlush::Resumed) {
    news.Change = LogChange::Resumed;
    news.Written = flush.Written;
    news.Dropped = flush.Dropped;
    state.Tell(news);
  }
  if (flush.CutLineDropped) {
    news = LogNews{LogChange::CutLineDropped, state.Writer.Path, {}, 0, 0, 0, unixSeconds};
    state.Tell(news);
  }
}

}  // namespace

ReadingLogOpen OpenReadingLog(const std::string& utf8Path, LogListener tell, ReadingLog& log, Failure& failure) {
  log.reset();
  ReadingLog opening(new ReadingLogState{CsvLog{}, std::move(tell)});
  const ReadingLogOpen opened = OpenedAs(OpenCsvLog(utf8Path, opening->Writer, failure));
  if (opened != ReadingLogOpen::Foreign) log = std::move(opening);
  return opened;
}

void AddLogReading(ReadingLog& log, const Reading& reading, std::int64_t unixSeconds) {
  if (log) QueueCsvRow(log->Writer, unixSeconds, CsvRow(reading, unixSeconds));
}

void TendReadingLog(ReadingLog& log, std::int64_t nowMs, std::int64_t unixSeconds, bool reopen) {
  if (!log) return;
  Tell(*log, FlushCsvLog(log->Writer, nowMs, reopen), unixSeconds);
  SyncCsvLogWhenDue(log->Writer, nowMs);
}

std::size_t CloseReadingLog(ReadingLog& log, std::int64_t nowMs) {
  if (!log) return 0;
  FlushCsvLogBeforeClosing(log->Writer, nowMs);
  const std::size_t unwritten = log->Writer.Pending.size();
  log.reset();
  return unwritten;
}

ReadingLogCounts CountsOf(const ReadingLog& log) {
  if (!log) return {};
  return {log->Writer.Pending.size(), log->Writer.WriteFailures};
}
