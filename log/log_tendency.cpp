#include "log/log_tendency.h"

#include <memory>

#include "log/log_reader.h"

bool LoadPressureHistory(const char* path, std::int64_t nowUnixSeconds, PressureHistory* history,
                         LogScanCounts* skipped) {
  StartPressureHistory(history);
  LogScanCounts counts{};
  if (skipped) *skipped = counts;
  if (!path) return false;
  const std::int64_t oldest = nowUnixSeconds - TendencyHistorySeconds;
  const auto keep = [&](const LogRow& row) {
    if (row.Time <= nowUnixSeconds) AddToPressureHistory(history, row.Time, row.PressurePa);
  };
  const bool read =
      ScanLogFileSince(path, oldest, keep, &counts, nowUnixSeconds + LogFutureSlackSeconds) == LogScanDone;
  if (skipped && read) *skipped = counts;
  return read;
}

ThreeHourTendency ThreeHourTendencyFromLog(const char* path, std::int64_t nowUnixSeconds, LogScanCounts* skipped) {
  auto history = std::make_unique<PressureHistory>();
  if (!LoadPressureHistory(path, nowUnixSeconds, history.get(), skipped)) return {};
  return TendencyAt(*history, nowUnixSeconds);
}
