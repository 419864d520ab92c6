#include "shell/window_history.h"

#include <cmath>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <system_error>

#include "barograph/plot_file.h"
#include "log/log_file.h"
#include "log/log_reader.h"
#include "log/log_tendency.h"
#include "log/log_time.h"
#include "log/reading_log.h"
#include "monitor/fall_warning.h"
#include "monitor/pressure_tendency.h"
#include "monitor/reading.h"
#include "monitor/report.h"
#include "monitor/sea_level.h"
#include "monitor/texts.h"
#include "system/system.h"

namespace {

#ifdef _WIN32
constexpr char WindowProgramName[] = "UsbBarometer";
#else
constexpr char WindowProgramName[] = "usb-barometer";
#endif

const MonitorDisplay* Window = nullptr;
ReadingLog Log;
// The last 3 hours of the log and of every reading since, so a tick reads no file.
std::unique_ptr<PressureHistory> History;
// False without a log, and for another program's file, which is never written.
bool Logging = false;
// Whether a fast fall has been told and not yet eased.
FallWarning FallState;

// What the poll last told the tooltip and its text, and the text on screen.
StatusTip PollTip = StatusTip::Disconnected;
UiString PollTooltip;
UiString ShownTooltip;

bool IsConnectionTip(StatusTip tip) { return tip == StatusTip::Connected || tip == StatusTip::Disconnected; }

void ShowTooltip(UiString text) {
  if (text == ShownTooltip) return;
  ShownTooltip = std::move(text);
  Window->SetStatusTooltip(PollTip, ShownTooltip.c_str());
}

// The connection's texts go up at once. A weather text waits for the row of
// its reading, which comes in the same poll, and goes up with the change.
void SetTooltipWithHistory(StatusTip tip, const UiChar* text) {
  PollTip = tip;
  PollTooltip = text ? text : UI_TEXT("");
  if (IsConnectionTip(tip)) ShowTooltip(PollTooltip);
}

void PassValueText(std::int32_t field, const UiChar* text) { Window->SetValueText(field, text); }
void PassStatusIcon(std::int32_t slot) { Window->ShowStatusIcon(slot); }

const MonitorDisplay HistoryDisplay = {PassValueText, PassStatusIcon, SetTooltipWithHistory};

// The log does the rest: rows that cannot be written wait in memory and go
// out in order, a moved or emptied log is opened afresh.
void AppendRow(const Measurement& m, std::int64_t now) {
  if (!Logging) return;
  AddLogReading(Log, ReadingOf(m), now);
  TendReadingLog(Log, SteadyMilliseconds(), now);
}

void KeepReading(const Measurement& m) {
  const std::int64_t now = UnixSecondsNow();
  AppendRow(m, now);
  // Every reading counts, also one that still waits to be written.
  AddToPressureHistory(History.get(), now, m.PressurePascals);
  const ThreeHourTendency change = TendencyAt(*History, now);
  if (UpdateFallWarning(FallState, change) == FallChange::Began && ShowFallWarning) {
    ShowFallWarning(FallWarningTitleText, FallWarningText(change).c_str());
  }
  if (IsConnectionTip(PollTip)) return;
  ShowTooltip(ThreeHourTooltip(PollTooltip.c_str(), change));
}

// "+1.2", "−1.2" with the minus sign, "0.0" without a sign: the amount
// rounded as every front end rounds the 3-hour change.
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

// The drawing's messages on stderr, in the window's own name.
void SayPlotMessage(const std::string& text) { WriteErr(std::string(WindowProgramName) + ": " + text + "\n"); }

}  // namespace

void (*ShowFallWarning)(const UiChar* title, const UiChar* text) = nullptr;

UiString FallWarningText(const ThreeHourTendency& change) {
  ThreeHourTendency mmHg = change;
  // The amount in mmHg from the amount shown, so the two agree.
  mmHg.ChangeTenthsHpa = static_cast<std::int32_t>(std::lround(change.ChangeTenthsHpa * 10.0 * MmHgPerPascal * 10.0));
  return FallWarningLeadText + SignedAmount(change) + UI_TEXT(" ") + HpaUnitText + UI_TEXT(" (") + SignedAmount(mmHg) +
         UI_TEXT(" ") + MmHgUnitText + UI_TEXT(")");
}

UiString ThreeHourTooltip(const UiChar* weather, const ThreeHourTendency& change) {
  UiString text = weather ? weather : UI_TEXT("");
  text += ThreeHourLeadText;
  if (!change.Known) return text + ThreeHourUnknownText;
  text += SignedAmount(change) + UI_TEXT(" ") + HpaUnitText;
  const UiChar* word = TrendWords[static_cast<std::size_t>(change.Word)].Text;
  return *word ? text + UI_TEXT(", ") + word : text;
}

const MonitorDisplay& StartWindowHistory(const WindowOptions& options, const MonitorDisplay& window) {
  Window = &window;
  // The options were checked when the window started.
  FallState = ParseFallWarning(Utf8FromUi(options.FallWarning.c_str())).value_or(FallWarning{});
  if (options.LogPath.empty()) return window;
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(options.LogPath).parent_path(), ignored);
  const std::string logPath = Utf8FromUi(options.LogPath.c_str());
  Failure unopened;
  // A log that cannot be opened now is tried again as rows come. The window
  // tells nothing of the log's changes.
  Logging = OpenReadingLog(logPath, nullptr, Log, unopened) != ReadingLogOpen::Foreign;
  // Read once: from now on each reading is added as it comes. What the read
  // skipped is told on stderr only: the window itself stays as it is.
  History = std::make_unique<PressureHistory>();
  LogScanCounts skipped{};
  LoadPressureHistory(logPath.c_str(), UnixSecondsNow(), History.get(), &skipped);
  if (const std::string text = SkippedRowsText(skipped, logPath); !text.empty()) {
    WriteErr(std::string(WindowProgramName) + ": " + text + "\n");
  }
  // The window starts with this text, set without the poll.
  PollTip = StatusTip::Disconnected;
  PollTooltip = ShownTooltip = StatusTipText(StatusTip::Disconnected);
  MeasurementShown = KeepReading;
  return HistoryDisplay;
}

bool WindowLogAcceptable(const WindowOptions& options, Failure& failure) {
  if (options.LogPath.empty()) return true;
  const std::string logPath = Utf8FromUi(options.LogPath.c_str());
  Failure refused;
  bool notAFile = false;
  const StdioFile log(OpenLogToRead(logPath.c_str(), refused, &notAFile));
  // Any other failure to read it now is the log's to try again later.
  if (!notAFile) return true;
  PutInFront(refused, "cannot log to " + logPath);
  failure = refused;
  return false;
}

void StopWindowHistory() {
  MeasurementShown = nullptr;
  // A last try for the rows that still wait.
  CloseReadingLog(Log, SteadyMilliseconds());
  History.reset();
  Logging = false;
}

bool WriteBarograph(const std::string& log, const std::string& picture, const std::string& elevation) {
  PlotRequest r;
  r.Say = SayPlotMessage;
  r.Log = log.c_str();
  r.Output = picture.c_str();
  r.Png = picture.size() >= 4 && picture.compare(picture.size() - 4, 4, ".png") == 0;
  // The window checked its elevation when it started.
  if (const std::optional<double> metres = ParseElevation(elevation)) {
    r.Options.SeaLevel = true;
    r.Options.ElevationMetres = *metres;
  }
  return DrawPlot(r) == PlotDrawn;
}
