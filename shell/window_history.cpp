#include "shell/window_history.h"

#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>
#include <vector>

#include "cli/output.h"
#include "cli/plot.h"
#include "cli/reading.h"
#include "cli/system.h"
#include "log/csv_log.h"
#include "log/log_tendency.h"
#include "monitor/report.h"
#include "monitor/texts.h"

namespace {

struct TrendWord {
  std::string_view Key;
  const UiChar* Text;
};

// The 3-hour change's word keys in the window's language, as marine
// forecasts in Russian put them.
constexpr TrendWord TrendWords[] = {
    {"steady", UI_TEXT("без изменений")},
    {"rising_slowly", UI_TEXT("медленно растёт")},
    {"rising", UI_TEXT("растёт")},
    {"rising_quickly", UI_TEXT("быстро растёт")},
    {"rising_very_rapidly", UI_TEXT("очень быстро растёт")},
    {"falling_slowly", UI_TEXT("медленно падает")},
    {"falling", UI_TEXT("падает")},
    {"falling_quickly", UI_TEXT("быстро падает")},
    {"falling_very_rapidly", UI_TEXT("очень быстро падает")},
    {"now_rising", UI_TEXT("теперь растёт")},
    {"now_falling", UI_TEXT("теперь падает")},
};

const MonitorDisplay* Window = nullptr;
std::string LogPath;  // UTF-8
CsvLog Log;
// The last 3 hours of the log and of every reading since, so a tick reads no file.
std::unique_ptr<PressureHistory> History;
// False without a log, and for another program's file, which is never written.
bool Logging = false;

// The text the poll last gave the tooltip, and the one on screen.
UiString PollTooltip;
UiString ShownTooltip;

bool IsConnectionText(const UiString& text) { return text == StatusConnectedText || text == StatusDisconnectedText; }

void ShowTooltip(UiString text) {
  if (text == ShownTooltip) return;
  // The window may keep the text by pointer: the old one lives until the
  // new one is set.
  ShownTooltip.swap(text);
  Window->SetStatusTooltip(ShownTooltip.c_str());
}

// The connection's texts go up at once. A weather text waits for the row of
// its reading, which comes in the same poll, and goes up with the change.
void SetTooltipWithHistory(const UiChar* text) {
  PollTooltip = text ? text : UI_TEXT("");
  if (IsConnectionText(PollTooltip)) ShowTooltip(PollTooltip);
}

void PassValueText(std::int32_t field, const UiChar* text) { Window->SetValueText(field, text); }
void PassStatusIcon(std::int32_t slot) { Window->ShowStatusIcon(slot); }

const MonitorDisplay HistoryDisplay = {PassValueText, PassStatusIcon, SetTooltipWithHistory};

std::string Utf8(const UiString& text) { return Utf8FromUi(text.c_str()); }

// The reader's writer does the rest: rows that cannot be written wait in
// memory and go out in order, a moved or emptied log is opened afresh.
void AppendRow(const Measurement& m, std::int64_t now) {
  if (!Logging) return;
  QueueCsvRow(Log, now, CsvRow(ReadingOf(m), now));
  const std::int64_t ms = SteadyMilliseconds();
  FlushCsvLog(Log, ms);
  SyncCsvLogWhenDue(Log, ms);
}

void KeepReading(const Measurement& m) {
  const std::int64_t now = UnixSecondsNow();
  AppendRow(m, now);
  // Every reading counts, also one that still waits to be written.
  AddToPressureHistory(History.get(), now, m.PressurePascals);
  if (IsConnectionText(PollTooltip)) return;
  ShowTooltip(ThreeHourTooltip(PollTooltip.c_str(), TendencyAt(*History, now)));
}

// "+1.2", "−1.2" with the minus sign, "0.0" without a sign: the amount as
// the reader shows it.
UiString SignedAmount(const ThreeHourTendency& change) {
  const std::string text = TendencyAmountText(change, true);
  UiString shown;
  for (const char c : text) {
    if (c == '-') {
      shown += MinusSignText;
    } else {
      shown += static_cast<UiChar>(c);
    }
  }
  return shown;
}

}  // namespace

UiString ThreeHourTooltip(const UiChar* weather, const ThreeHourTendency& change) {
  UiString text = weather ? weather : UI_TEXT("");
  text += ThreeHourLeadText;
  if (!change.Known) return text + ThreeHourUnknownText;
  text += SignedAmount(change) + UI_TEXT(" ") + HpaUnitText;
  const std::string_view key = TendencyWordKey(change.Word);
  for (const TrendWord& word : TrendWords)
    if (word.Key == key) return text + UI_TEXT(", ") + word.Text;
  return text;
}

const MonitorDisplay& StartWindowHistory(const WindowOptions& options, const MonitorDisplay& window) {
  Window = &window;
  if (options.LogPath.empty()) return window;
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(options.LogPath).parent_path(), ignored);
  LogPath = Utf8(options.LogPath);
  std::string why;
  // A log that cannot be opened now is tried again as rows come.
  Logging = OpenCsvLog(LogPath, Log, why) != LogOpen::Foreign;
  // Read once: from now on each reading is added as it comes.
  History = std::make_unique<PressureHistory>();
  LoadPressureHistory(LogPath.c_str(), UnixSecondsNow(), History.get());
  // The window starts with this text, set without the poll.
  PollTooltip = ShownTooltip = StatusDisconnectedText;
  MeasurementShown = KeepReading;
  return HistoryDisplay;
}

void StopWindowHistory() {
  MeasurementShown = nullptr;
  if (Logging) {
    // A last try for the rows that still wait.
    FlushCsvLogBeforeClosing(Log, SteadyMilliseconds());
    if (Log.Unsynced) SyncCsvLog(Log);
  }
  CloseCsvLog(Log);
  Log = CsvLog{};
  History.reset();
  Logging = false;
}

bool WriteBarograph(const std::string& log, const std::string& picture, const std::string& elevation) {
  std::string hours = std::to_string(static_cast<int>(BarographHours));
  std::vector<std::string> words = {log, "--hours", hours, "-o", picture};
  if (!elevation.empty()) words.insert(words.end(), {"--elevation", elevation});
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  return RunPlotCommand(static_cast<int>(argv.size()), argv.data()) == PlotDrawn;
}
