#include "log/log_tendency.h"

#include <memory>

#include "log/log_reader.h"

namespace {

struct HistoryScan {
  PressureHistory* History;
  std::int64_t Now;
};

void AddRowToHistory(const LogRow& row, void* context) {
  auto* scan = static_cast<HistoryScan*>(context);
  if (row.Time <= scan->Now) AddToPressureHistory(scan->History, row.Time, row.PressurePa);
}

}  // namespace

bool LoadPressureHistory(const char* path, std::int64_t nowUnixSeconds, PressureHistory* history) {
  StartPressureHistory(history);
  if (!path) return false;
  HistoryScan scan{history, nowUnixSeconds};
  LogScanCounts counts{};
  const std::int64_t oldest = nowUnixSeconds - TendencyHistorySeconds;
  return ScanLogFileSince(path, oldest, AddRowToHistory, &scan, &counts,
                          nowUnixSeconds + LogFutureSlackSeconds) == LogScanDone;
}

ThreeHourTendency ThreeHourTendencyFromLog(const char* path, std::int64_t nowUnixSeconds) {
  auto history = std::make_unique<PressureHistory>();
  if (!LoadPressureHistory(path, nowUnixSeconds, history.get())) return {};
  return TendencyAt(*history, nowUnixSeconds);
}
