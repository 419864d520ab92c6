#include "log/log_tendency.h"

#include <memory>

#include "log/log_reader.h"

bool LoadPressureHistory(const char* path, std::int64_t nowUnixSeconds, PressureHistory* history) {
  StartPressureHistory(history);
  if (!path) return false;
  LogScanCounts counts{};
  const std::int64_t oldest = nowUnixSeconds - TendencyHistorySeconds;
  const auto keep = [&](const LogRow& row) {
    if (row.Time <= nowUnixSeconds) AddToPressureHistory(history, row.Time, row.PressurePa);
  };
  return ScanLogFileSince(path, oldest, keep, &counts, nowUnixSeconds + LogFutureSlackSeconds) == LogScanDone;
}

ThreeHourTendency ThreeHourTendencyFromLog(const char* path, std::int64_t nowUnixSeconds) {
  auto history = std::make_unique<PressureHistory>();
  if (!LoadPressureHistory(path, nowUnixSeconds, history.get())) return {};
  return TendencyAt(*history, nowUnixSeconds);
}
