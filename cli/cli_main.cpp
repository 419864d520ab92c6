#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/autostart.h"
#include "cli/cli.h"
#include "cli/cli_options.h"
#include "cli/cli_platform.h"
#include "cli/doctor.h"
#include "cli/metrics.h"
#include "cli/mqtt.h"
#include "cli/output.h"
#include "cli/page_barograph.h"
#include "cli/plot.h"
#include "cli/reading.h"
#include "log/log_format.h"
#include "log/log_tendency.h"
#include "log/reading_log.h"
#include "monitor/fall_warning.h"
#include "monitor/poll.h"
#include "monitor/pressure_offset.h"
#include "monitor/pressure_tendency.h"
#include "monitor/sea_level.h"
#include "resources/usb_ids.h"
#include "system/system.h"

namespace {

int BadUsage(const std::string& why) {
  WriteErr(CLI_NAME ": " + why + '\n');
  WriteErr(CliUsage());
  return ExitUsage;
}

void Message(const std::string& text) { WriteErr(CLI_NAME ": " + text + '\n'); }

int ExitCodeOf(PollOutcome status) {
  switch (status) {
    case PollOutcome::Read: return ExitRead;
    case PollOutcome::Absent: return ExitNoBarometer;
    case PollOutcome::CannotOpen: return ExitCannotOpen;
    case PollOutcome::ReadFailed: return ExitReadFailed;
  }
  return ExitFailure;
}

std::string ProblemText(PollOutcome status) {
  switch (status) {
    case PollOutcome::Absent: return "no barometer found (" BAROMETER_IDS_TEXT "); try: " CLI_NAME " doctor";
    case PollOutcome::CannotOpen: {
      const std::string reason = CannotOpenReason();
      constexpr char Hint[] = "; try: " CLI_NAME " doctor";
      return (reason.empty() ? "the barometer is plugged in but cannot be opened" : reason) + Hint;
    }
    case PollOutcome::ReadFailed: return EventText("read_failed");
    case PollOutcome::Read: break;
  }
  return "";
}

// What a change of state is called in the output, "" for none.
const char* EventName(PollOutcome before, PollOutcome now, bool first) {
  if (now == before && !first) return "";
  switch (now) {
    case PollOutcome::Absent: return first ? "absent" : "unplugged";
    case PollOutcome::CannotOpen: return "cannot_open";
    case PollOutcome::ReadFailed: return "read_failed";
    case PollOutcome::Read: return (first || before == PollOutcome::ReadFailed) ? "" : "connected";
  }
  return "";
}

// The words of an event; a barometer that cannot be opened with the reason
// the system gives.
std::string WatchEventText(std::string_view event) {
  const std::string reason = event == "cannot_open" ? CannotOpenReason() : "";
  return reason.empty() ? EventText(event) : reason + CLI_SEE_DOCTOR;
}

// A failure of the log and its end, once each: on stderr, and with --json
// as an event among the readings. A cut line dropped goes unsaid here.
void ReportLog(const LogNews& news, bool json) {
  if (news.Change == LogChange::CutLineDropped) return;
  const std::string path(news.Path);
  const std::string why = FailureText(news.Why);
  std::string fields = ",\"path\":" + JsonString(path);
  if (news.Change == LogChange::Failed) {
    Message("cannot write to " + path + ": " + why + "; its rows wait in memory (up to a day of them), " +
            "and it is tried again every " + std::to_string(news.RetryMs / 1000) + " s");
    fields += ",\"reason\":" + JsonString(why);
  } else {
    std::string text = "writing to " + path + " again; " +
                       CountText(static_cast<std::int64_t>(news.Written), "row", "rows") + " from memory";
    if (news.Dropped > 0)
      text += "; " + CountText(news.Dropped, "older row was", "older rows were") + " dropped (over a day)";
    Message(text);
    fields += ",\"rows\":" + std::to_string(news.Written) + ",\"dropped\":" + std::to_string(news.Dropped);
  }
  if (json)
    WriteOut(EventJson(news.Change == LogChange::Failed ? "log_failed" : "log_resumed", news.Time, fields) + '\n');
}

// Values only from this poll's reading: while reads fail or the barometer
// is gone, only the state, the counters and the last reading's time.
void UpdateMetrics(MetricsState& metrics, const Reading& r, const ThreeHourTendency& trend, std::int64_t now) {
  metrics.Connected = r.Status != PollOutcome::Absent;
  if (r.Status == PollOutcome::Read || r.Status == PollOutcome::ReadFailed) ++metrics.Reads;
  if (r.Status == PollOutcome::ReadFailed) ++metrics.ReadFailures;
  metrics.HasValues = r.Status == PollOutcome::Read;
  if (metrics.HasValues) {
    metrics.HasLastReading = true;
    metrics.LastReadingUnixSeconds = now;
    metrics.PressurePascals = r.PressurePascals;
    metrics.TemperatureCelsius = r.TemperatureCelsius;
    metrics.AltitudeMetres = r.AltitudeMetres;
    metrics.HasSeaLevel = r.SeaLevel;
    metrics.SeaLevelPascals = r.SeaLevelPascals;
    metrics.HasTendency = trend.Known;
    metrics.ChangePascals = trend.ChangeTenthsHpa * 10.0;
    metrics.TendencyCode = trend.Code;
  }
}

// The page's reading: none while the barometer is away or its read failed.
// Without a log the page draws the readings since the start.
void UpdatePage(MetricsState& page, const Reading& r, const std::string& json, bool logging, std::int64_t now) {
  page.ReadingJson = r.Status == PollOutcome::Read ? json : std::string();
  switch (r.Status) {
    case PollOutcome::Absent: page.Problem = "absent"; break;
    case PollOutcome::CannotOpen: page.Problem = "cannot_open"; break;
    case PollOutcome::ReadFailed: page.Problem = "read_failed"; break;
    case PollOutcome::Read: page.Problem.clear(); break;
  }
  LogRow row{};
  const std::string line = CsvRow(r, now);
  if (r.Status == PollOutcome::Read && !logging &&
      ParseLogRow(std::string_view(line).substr(0, line.size() - 1), &row)) {
    AddPageReading(row);
  }
}

// A fast fall's start and end, once each: a line, or with --json an event
// with the change.
void TellFastFall(FallChange change, const ThreeHourTendency& trend, bool json, std::int64_t now) {
  if (change == FallChange::None) return;
  const char* event = change == FallChange::Began ? "pressure_falling_fast" : "pressure_falling_eased";
  const std::string amount = TendencyAmountText(trend, true);
  WriteOut((json ? EventJson(event, now, ",\"tendency_3h_hpa\":" + TendencyAmountText(trend, false))
                 : IsoUtcTime(now) + ' ' + EventText(event) + ' ' + amount + " hPa in 3 hours") +
           '\n');
}

// ,"pressure_falling_fast":true for a reading's JSON while a fast fall is
// told; null while the 3-hour change is not known; "" with the warning off.
std::string FallingFastJson(const FallWarning& fall, const ThreeHourTendency& trend) {
  if (!fall.Enabled) return "";
  return std::string(",\"pressure_falling_fast\":") + (!trend.Known ? "null" : fall.Falling ? "true" : "false");
}

// What watch keeps from one reading to the next.
struct WatchState {
  ReadingLog Log;
  bool Logging = false;
  // The last 3 hours are read from the log once; from then on each reading
  // is added as it is written, so a tick reads no file.
  std::unique_ptr<PressureHistory> History = std::make_unique<PressureHistory>();
  ThreeHourTendency Trend;
  FallWarning Fall;
  MetricsState Metrics;
  PollOutcome Before = PollOutcome::Absent;
  bool First = true;
};

// The log, the endpoint and MQTT, in that order; ExitRead when all that was
// asked for started, else the exit code, with what started stopped again.
int StartWatch(const WatchOptions& o, WatchState& w) {
  // Before any file is opened: Ctrl-C while a long log loads still ends the
  // watch cleanly, and a reader of the output that has gone ends it too.
  InstallStopHandlers();
  Failure failure;
  w.Logging = !o.LogPath.empty();
  bool startFailed = false;
  if (w.Logging) {
    const bool json = o.Json;
    const auto report = [json](const LogNews& news) { ReportLog(news, json); };
    const ReadingLogOpen opened = OpenReadingLog(o.LogPath, report, w.Log, failure);
    // Only another program's file ends the watch; anything else may pass.
    if (opened == ReadingLogOpen::Foreign) {
      PutInFront(failure, "cannot log to " + o.LogPath);
      Message(FailureText(failure));
      return ExitFailure;
    }
    startFailed = opened == ReadingLogOpen::Failed;
  }
  if (o.Serve && !StartMetricsServer(o.Host, o.Port, failure)) {
    Message(FailureText(failure));
    return ExitFailure;
  }
  if (o.Serve && !StartPageBarograph(o.LogPath, o.Elevation, failure)) {
    PutInFront(failure, "cannot serve on " + o.Host + ':' + std::to_string(o.Port));
    Message(FailureText(failure));
    StopMetricsServer();
    return ExitFailure;
  }
  if (w.Logging) LoadPressureHistory(o.LogPath.c_str(), UnixSecondsNow(), w.History.get());
  if (o.Mqtt) {
    // Told from the network thread: each line goes out in one write.
    const bool json = o.Json;
    const auto report = [json](std::string_view event, const std::string& detail) {
      Message(EventText(event) + ' ' + detail);
      if (json) WriteOut(EventJson(event, UnixSecondsNow(), ",\"detail\":" + JsonString(detail)) + '\n');
    };
    if (!StartMqtt(o.MqttTo, report, failure)) {
      Message(FailureText(failure));
      StopMetricsServer();
      StopPageBarograph();
      return ExitFailure;
    }
  }
  StartReader();
  if (startFailed) TendReadingLog(w.Log, SteadyMilliseconds(), UnixSecondsNow(), true);
  w.Metrics.Logging = w.Logging;
  w.Metrics.IntervalMs = std::llround(o.IntervalSeconds * 1000.0);
  return ExitRead;
}

// One reading: its event, the log's row, its line, MQTT and the metrics.
void WatchTick(const WatchOptions& o, WatchState& w) {
  Reading r = PollReading();
  const std::int64_t now = UnixSecondsNow();
  if (o.Elevation) AddSeaLevel(r, *o.Elevation);

  // Not a word while udev may still be giving access to a node that just appeared.
  const bool accessComing = r.Status == PollOutcome::CannotOpen && AccessMayStillCome();
  const std::string event = accessComing ? "" : EventName(w.Before, r.Status, w.First);
  if (!event.empty()) WriteOut((o.Json ? EventJson(event, now) : IsoUtcTime(now) + ' ' + WatchEventText(event)) + '\n');
  if (!accessComing) {
    w.Before = r.Status;
    w.First = false;
  }
  // Online before the reading that comes with it; offline while there is
  // no fresh reading to show, whether the barometer is gone or its reads fail.
  if (o.Mqtt) SetMqttAvailable(r.Status == PollOutcome::Read);

  // The row is on its way to the disk before the line is shown; one that
  // cannot be written waits in memory for the next try.
  if (w.Logging) {
    if (r.Status == PollOutcome::Read) AddLogReading(w.Log, r, now);
    TendReadingLog(w.Log, SteadyMilliseconds(), now, ReopenRequested());
  }
  std::string json;
  if (r.Status == PollOutcome::Read) {
    // Every reading is the log's, written now or held for a later try.
    if (w.Logging) AddToPressureHistory(w.History.get(), now, r.PressurePascals);
    w.Trend = w.Logging ? TendencyAt(*w.History, now) : ThreeHourTendency{};
    const ThreeHourTendency* shown = w.Logging ? &w.Trend : nullptr;
    if (w.Logging) TellFastFall(UpdateFallWarning(w.Fall, w.Trend), w.Trend, o.Json, now);
    const std::string falling = w.Logging ? FallingFastJson(w.Fall, w.Trend) : std::string();
    json = o.Json || o.Mqtt || o.Serve ? ReadingJson(r, now, shown, falling) : std::string();
    WriteOut((o.Json ? json : ReadingLine(r, now, shown)) + '\n');
    if (o.Mqtt) PublishMqttState(json);
  }

  UpdateMetrics(w.Metrics, r, w.Trend, now);
  const ReadingLogCounts counts = CountsOf(w.Log);
  w.Metrics.LogPendingRows = counts.Pending;
  w.Metrics.LogWriteFailures = counts.WriteFailures;
  if (o.Serve) {
    UpdatePage(w.Metrics, r, json, w.Logging, now);
    PublishMetrics(w.Metrics);
  }
}

// False when rows of the log could not be written by the end.
bool EndWatch(const WatchOptions& o, WatchState& w) {
  bool allWritten = true;
  if (w.Logging) {
    // A last try for what still waits; what cannot be written is told.
    if (const std::size_t unwritten = CloseReadingLog(w.Log, SteadyMilliseconds()); unwritten > 0) {
      allWritten = false;
      Message(CountText(static_cast<std::int64_t>(unwritten), "row", "rows") + " could not be written to " + o.LogPath);
    }
  }
  StopMetricsServer();
  StopPageBarograph();
  StopMqtt();
  StopReader();
  return allWritten;
}

int Watch(const WatchOptions& o) {
  WatchState w;
  if (const int code = StartWatch(o, w); code != ExitRead) return code;
  const auto intervalMs = static_cast<std::int64_t>(std::llround(o.IntervalSeconds * 1000.0));
  std::int64_t next = SteadyMilliseconds();
  while (!StopRequested()) {
    WatchTick(o, w);
    // Readings keep their pace; after a slow poll the next one comes at once.
    next += intervalMs;
    const std::int64_t wait = next - SteadyMilliseconds();
    if (wait < 0) next = SteadyMilliseconds();
    if (WaitForStop(wait > 0 ? wait : 0)) break;
  }
  return EndWatch(o, w) ? ExitRead : ExitFailure;
}

int ReadOnce(bool json, const std::string& logPath, std::optional<double> elevation, FallWarning fall) {
  ReadingLog log;
  Failure failure;
  const bool logging = !logPath.empty();
  // One try: a row that cannot be written fails the read; a cut line before it is told.
  bool writeFailed = false;
  const auto tell = [&writeFailed, &logPath](const LogNews& news) {
    if (news.Change == LogChange::Failed) {
      writeFailed = true;
      Message("cannot write to " + logPath + ": " + FailureText(news.Why));
    } else if (news.Change == LogChange::CutLineDropped && !writeFailed) {
      Message("dropped the unfinished last line of " + logPath + " before the reading");
    }
  };
  if (logging && OpenReadingLog(logPath, tell, log, failure) != ReadingLogOpen::Opened) {
    PutInFront(failure, "cannot log to " + logPath);
    Message(FailureText(failure));
    return ExitFailure;
  }
  StartReader();
  Reading r = PollReading();
  // A node that just appeared may get its access from udev in a moment:
  // up to 5 seconds.
  constexpr int accessTries = 100;
  constexpr std::int64_t accessPauseMs = 50;
  for (int tries = 0; r.Status == PollOutcome::CannotOpen && AccessMayStillCome() && tries < accessTries; ++tries) {
    WaitForStop(accessPauseMs);
    r = PollReading();
  }
  StopReader();
  if (elevation) AddSeaLevel(r, *elevation);
  const std::int64_t now = UnixSecondsNow();
  int code = r.Status == PollOutcome::Read ? ExitRead : ExitCodeOf(r.Status);
  ThreeHourTendency trend;
  LogScanCounts skipped{};
  if (code == ExitRead && logging) {
    AddLogReading(log, r, now);
    TendReadingLog(log, SteadyMilliseconds(), now);
    if (writeFailed) {
      code = ExitFailure;
    } else {
      trend = ThreeHourTendencyFromLog(logPath.c_str(), now, &skipped);
      if (const std::string text = SkippedRowsText(skipped, logPath); !text.empty()) Message(text);
    }
  }
  // Synced and closed before the reading is shown; nothing more is written.
  log.reset();
  if (r.Status != PollOutcome::Read) {
    Message(ProblemText(r.Status));
    return code;
  }
  const ThreeHourTendency* shown = logging ? &trend : nullptr;
  // One reading has no fall before it: the change alone says whether it is fast.
  if (logging) UpdateFallWarning(fall, trend);
  const std::string falling = logging ? FallingFastJson(fall, trend) : std::string();
  WriteOut(json ? ReadingJson(r, now, shown, falling + LogSkippedJson(skipped)) + '\n' : ReadingRows(r, shown));
  return code;
}

}  // namespace

int RunCli(int argc, char** argv) {
  CommandLine line = SplitCommandLine(argc, argv);
  if (line.Help || line.Command == "help") {
    WriteOut(CliHelp());
    return ExitRead;
  }
  if (line.Version && line.Command.empty()) {
    WriteOut(CLI_NAME " " BAROMETER_VERSION "\n");
    return ExitRead;
  }
  // The barograph has arguments of its own.
  if (line.Command == "plot") return RunPlotCommand(static_cast<int>(line.Rest.size()), line.Rest.data());
  if (line.Command == "autostart") {
    const std::string setting = line.Rest.size() == 1 ? line.Rest[0] : "";
    if (setting != "on" && setting != "off") return BadUsage("autostart takes on or off");
    return SetLogAtLogon(setting == "on");
  }
  const std::string command = line.Command.empty() ? "read" : line.Command;

  CommandOptions o;
  if (Failure wrong; !ParseCommandOptions(command, line.Rest, o, wrong)) return BadUsage(FailureText(wrong));
  WatchOptions& watch = o.Watch;
  if (watch.Mqtt && watch.MqttTo.Password.empty() && !watch.MqttTo.User.empty()) {
    // From the environment, it stays out of ps.
    if (const char* password = std::getenv("BAROMETER_MQTT_PASSWORD")) watch.MqttTo.Password = password;
  }
  watch.MqttTo.ExpireAfterSeconds = MqttExpireAfter(watch.IntervalSeconds);
  if (command == "doctor") return RunDoctor(o.Doctor);
  // Before the first reading: every value, the log and each output take it.
  SetPressureOffset(o.PressureOffsetPascals);
  if (command == "watch") {
    watch.Json = o.Json;
    return Watch(watch);
  }
  return ReadOnce(o.Json, watch.LogPath, watch.Elevation, watch.Fall);
}
