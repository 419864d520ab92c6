#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/autostart.h"
#include "cli/cli.h"
#include "cli/cli_platform.h"
#include "cli/doctor.h"
#include "cli/metrics.h"
#include "cli/mqtt.h"
#include "cli/output.h"
#include "cli/page_barograph.h"
#include "cli/plot.h"
#include "cli/reading.h"
#include "cli/system.h"
#include "log/csv_log.h"
#include "log/log_tendency.h"
#include "monitor/fall_warning.h"
#include "monitor/poll.h"
#include "monitor/pressure_offset.h"
#include "monitor/pressure_tendency.h"
#include "monitor/sea_level.h"

namespace {

// The texts are laid out as they print.
// clang-format off
// The usage, with the options of this build.
std::string Usage() {
  return std::string("usage: " CLI_NAME " [read] [--json] [--log FILE.csv] [--elevation METRES]\n"
                     "       " CLI_NAME " watch [--interval SECONDS] [--json] [--log FILE.csv] [--elevation METRES]"
                     CLI_SERVE_USAGE) +
         MqttUsage +
         "\n"
         "       " CLI_NAME " plot " PLOT_ARGUMENTS "\n"
         "       " CLI_NAME " doctor" CLI_RULES_USAGE "\n"
         CLI_AUTOSTART_USAGE
         "       " CLI_NAME " --help | --version\n";
}

constexpr char HelpBeforeMqtt[] =
    "Reads the USB barometer (" BAROMETER_IDS_TEXT ").\n"
    "\n"
    "  read       one reading in the window's texts and units (the default)\n"
    "  watch      one line a reading until Ctrl-C; says when the barometer is\n"
    "             unplugged and when it is back\n"
    "  plot       draws a barograph of the last H hours (default 72) of a log\n"
    "  doctor     says step by step why the barometer is not found, and how to fix it\n"
    CLI_AUTOSTART_HELP
    "\n"
    "  --json            JSON instead of text (watch: one object a line)\n"
    "  --interval S      seconds between readings (watch; default 1, at least 0.05)\n"
    "  --log FILE.csv    appends every reading to FILE.csv and adds the change over the\n"
    "                    last 3 hours from it, once the log reaches back that far\n"
    "  --elevation M     the station's height above the sea in metres (-500 to 9000):\n"
    "                    adds the pressure reduced to sea level, and the weather\n"
    "                    picture is chosen from it\n"
    "  --pressure-offset H\n"
    "                    a correction in hPa (-50 to 50) added to the pressure before\n"
    "                    anything else uses it: the values, the log and every output\n"
    "  --fall-warning H  with --log: a fall of H hPa or more in 3 hours (3.6 unless\n"
    "                    told; off for none) is told once, until it eases by 1.6\n"
    "  --serve HOST:PORT serves Prometheus metrics at /metrics (watch; host 127.0.0.1\n"
    "                    unless given), and a page for a browser at / with the\n"
    "                    reading and the barograph\n";
constexpr char HelpAfterMqtt[] =
    CLI_RULES_HELP
    "\n"
    "Exit codes: 0 read, 1 the log or the endpoint cannot be used, 2 bad usage,\n"
    "3 no barometer, 4 barometer present but cannot be opened, 5 read failed;\n"
    "plot: 0 drawn, 1 the log cannot be read, 2 bad usage, 3 the picture cannot be written;\n"
    "doctor: 0 all well, else the code of the first thing to fix.\n"
    CLI_OUTPUT_HELP;
// clang-format on

int BadUsage(const std::string& why) {
  WriteErr(CLI_NAME ": " + why + '\n');
  WriteErr(Usage());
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

struct WatchOptions {
  bool Json = false;
  double IntervalSeconds = 1.0;
  std::string LogPath;
  std::optional<double> Elevation;
  bool Serve = false;
  std::string Host;
  int Port = 0;
  bool Mqtt = false;
  MqttOptions MqttTo;
  // With a log: the fast fall's threshold, and whether a warning is in force.
  FallWarning Fall;
};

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
// as an event among the readings.
void ReportLog(const LogFlush& flush, const CsvLog& log, bool json, std::int64_t now) {
  if (flush.Change == LogFlush::None) return;
  std::string fields = ",\"path\":" + JsonString(log.Path);
  if (flush.Change == LogFlush::Failed) {
    Message("cannot write to " + log.Path + ": " + flush.Why + "; its rows wait in memory (up to a day of them), " +
            "and it is tried again every " + std::to_string(CsvLogRetryMs / 1000) + " s");
    fields += ",\"reason\":" + JsonString(flush.Why);
  } else {
    std::string text = "writing to " + log.Path + " again; " +
                       CountText(static_cast<std::int64_t>(flush.Written), "row", "rows") + " from memory";
    if (flush.Dropped > 0)
      text += "; " + CountText(flush.Dropped, "older row was", "older rows were") + " dropped (over a day)";
    Message(text);
    fields += ",\"rows\":" + std::to_string(flush.Written) + ",\"dropped\":" + std::to_string(flush.Dropped);
  }
  if (json) WriteOut(EventJson(flush.Change == LogFlush::Failed ? "log_failed" : "log_resumed", now, fields) + '\n');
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
    metrics.Temperature = r.Temperature;
    metrics.Altitude = r.Altitude;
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
  CsvLog Log;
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
  std::string why;
  w.Logging = !o.LogPath.empty();
  bool startFailed = false;
  if (w.Logging) {
    const LogOpen opened = OpenCsvLog(o.LogPath, w.Log, why);
    // Only another program's file ends the watch; anything else may pass.
    if (opened == LogOpen::Foreign) {
      Message("cannot log to " + o.LogPath + ": " + why);
      return ExitFailure;
    }
    startFailed = opened == LogOpen::Failed;
  }
  if (o.Serve && !StartMetricsServer(o.Host, o.Port, why)) {
    Message(why);
    CloseCsvLog(w.Log);
    return ExitFailure;
  }
  if (o.Serve && !StartPageBarograph(o.LogPath, o.Elevation, why)) {
    Message("cannot serve on " + o.Host + ':' + std::to_string(o.Port) + ": " + why);
    StopMetricsServer();
    CloseCsvLog(w.Log);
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
    if (!StartMqtt(o.MqttTo, report, why)) {
      Message(why);
      StopMetricsServer();
      StopPageBarograph();
      CloseCsvLog(w.Log);
      return ExitFailure;
    }
  }
  StartReader();
  if (startFailed) ReportLog(FlushCsvLog(w.Log, SteadyMilliseconds(), true), w.Log, o.Json, UnixSecondsNow());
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
    if (r.Status == PollOutcome::Read) QueueCsvRow(w.Log, now, CsvRow(r, now));
    ReportLog(FlushCsvLog(w.Log, SteadyMilliseconds(), ReopenRequested()), w.Log, o.Json, now);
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
  w.Metrics.LogPendingRows = w.Log.Pending.size();
  w.Metrics.LogWriteFailures = w.Log.WriteFailures;
  if (o.Serve) {
    UpdatePage(w.Metrics, r, json, w.Logging, now);
    PublishMetrics(w.Metrics);
  }

  if (w.Logging) SyncCsvLogWhenDue(w.Log, SteadyMilliseconds());
}

// False when rows of the log could not be written by the end.
bool EndWatch(const WatchOptions& o, WatchState& w) {
  bool allWritten = true;
  if (w.Logging) {
    // A last try for what still waits; what cannot be written is told.
    FlushCsvLogBeforeClosing(w.Log, SteadyMilliseconds());
    if (!w.Log.Pending.empty()) {
      allWritten = false;
      Message(CountText(static_cast<std::int64_t>(w.Log.Pending.size()), "row", "rows") + " could not be written to " +
              o.LogPath);
    }
    SyncCsvLog(w.Log);
    CloseCsvLog(w.Log);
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
  CsvLog log;
  std::string why;
  const bool logging = !logPath.empty();
  if (logging && OpenCsvLog(logPath, log, why) != LogOpen::Opened) {
    Message("cannot log to " + logPath + ": " + why);
    return ExitFailure;
  }
  StartReader();
  Reading r = PollReading();
  // A node that just appeared may get its access from udev in a moment.
  for (int tries = 0; r.Status == PollOutcome::CannotOpen && AccessMayStillCome() && tries < 100; ++tries) {
    WaitForStop(50);
    r = PollReading();
  }
  StopReader();
  if (elevation) AddSeaLevel(r, *elevation);
  const std::int64_t now = UnixSecondsNow();
  int code = r.Status == PollOutcome::Read ? ExitRead : ExitCodeOf(r.Status);
  ThreeHourTendency trend;
  LogScanCounts skipped{};
  if (code == ExitRead && logging) {
    QueueCsvRow(log, now, CsvRow(r, now));
    const LogFlush flush = FlushCsvLog(log, SteadyMilliseconds());
    if (flush.Change == LogFlush::Failed) {
      Message("cannot write to " + logPath + ": " + flush.Why);
      code = ExitFailure;
    } else {
      if (flush.CutLineDropped) Message("dropped the unfinished last line of " + logPath + " before the reading");
      trend = ThreeHourTendencyFromLog(logPath.c_str(), now, &skipped);
      if (const std::string text = SkippedRowsText(skipped, logPath); !text.empty()) Message(text);
    }
  }
  if (logging) {
    SyncCsvLog(log);
    CloseCsvLog(log);
  }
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

bool ParseInterval(const std::string& text, double& seconds) {
  if (text.empty()) return false;
  char* end = nullptr;
  seconds = std::strtod(text.c_str(), &end);
  return end && *end == '\0' && std::isfinite(seconds) && seconds >= 0.05 && seconds <= 86400.0;
}

}  // namespace

namespace {

bool IsCommand(std::string_view word) {
  return word == "read" || word == "watch" || word == "plot" || word == "doctor" || word == "help" ||
         (AutostartOffered && word == "autostart");
}

// The MQTT options, where this build offers them.
bool IsMqttOption(std::string_view word) {
  return MqttOffered && (word == "--mqtt" || word == "--mqtt-topic" || word == "--mqtt-discovery" ||
                         word == "--mqtt-client-id" || word == "--mqtt-cafile");
}

// Options that take the next word as their value, for every command, and
// in every build: one that this build does not offer still takes its word.
bool TakesValue(std::string_view word) {
  return word == "--interval" || word == "--log" || word == "--serve" || word == "--rules-dir" || word == "--hours" ||
         word == "-o" || word == "--elevation" || word == "--fall-warning" || word == "--pressure-offset" ||
         word == "--mqtt" || word == "--mqtt-topic" || word == "--mqtt-discovery" || word == "--mqtt-client-id" ||
         word == "--mqtt-cafile";
}

// The command is the first word that names one, wherever it stands, so
// options may come before it as well as after.
struct CommandLine {
  std::string Command;      // "" when none is named
  std::vector<char*> Rest;  // every other word, in order
  bool Help = false;
  bool Version = false;
};

CommandLine SplitCommandLine(int argc, char** argv) {
  CommandLine line;
  int commandAt = 0;
  for (int at = 1; at < argc; ++at) {
    const std::string_view word = argv[at];
    if (word == "--help" || word == "-h") line.Help = true;
    if (word == "--version") line.Version = true;
    if (TakesValue(word)) {
      ++at;
    } else if (line.Command.empty() && IsCommand(word)) {
      line.Command = word;
      commandAt = at;
    }
  }
  for (int at = 1; at < argc; ++at) {
    if (at != commandAt) line.Rest.push_back(argv[at]);
  }
  return line;
}

// What the options of read, watch and doctor asked for.
struct CommandOptions {
  bool Json = false;
  WatchOptions Watch;
  DoctorOptions Doctor;
  bool MqttDetailGiven = false;  // an --mqtt-... option
  std::int32_t PressureOffsetPascals = 0;
};

// Each takes an option's value: "" when it is good, else what is wrong.
std::string TakeWatchValue(const std::string& option, const std::string& value, WatchOptions& watch) {
  if (option == "--interval") {
    if (!ParseInterval(value, watch.IntervalSeconds)) {
      return "--interval takes seconds from 0.05 to 86400, not \"" + value + "\"";
    }
  } else if (option == "--log") {
    if (value.empty()) return "--log needs a file name";
    watch.LogPath = value;
  } else {
    if (!ParseListenAddress(value, watch.Host, watch.Port)) return "--serve takes [HOST:]PORT, not \"" + value + "\"";
    watch.Serve = true;
  }
  return "";
}

std::string TakeMqttValue(const std::string& option, const std::string& value, WatchOptions& watch) {
  // The topics and the client id are checked once all are known.
  if (option == "--mqtt") {
    MqttOptions address;
    if (const std::string why = ParseMqttAddress(value, address); !why.empty()) {
      // Never the password, in the journal or on the screen.
      return "--mqtt takes [mqtt[s]://][USER[:PASSWORD]@]HOST[:PORT], not " + MaskedMqttAddress(value) + ": " + why;
    }
    watch.MqttTo.Host = address.Host;
    watch.MqttTo.Port = address.Port;
    watch.MqttTo.Tls = address.Tls;
    watch.MqttTo.User = address.User;
    watch.MqttTo.Password = address.Password;
    watch.Mqtt = true;
  } else if (value.empty()) {
    // An empty value would mean the default here, or no discovery.
    return option + " is empty";
  } else if (option == "--mqtt-topic") {
    watch.MqttTo.Topic = value;
  } else if (option == "--mqtt-discovery") {
    watch.MqttTo.Discovery = value == "none" ? "" : value;
  } else if (option == "--mqtt-client-id") {
    watch.MqttTo.ClientId = value;
  } else {
    watch.MqttTo.CaFile = value;
  }
  return "";
}

// "" when every option fits the command, else what is wrong with the first
// that does not.
std::string ParseOptions(const std::string& command, const std::vector<char*>& rest, CommandOptions& o) {
  const int count = static_cast<int>(rest.size());
  for (int at = 0; at < count; ++at) {
    const std::string option = rest[at];
    const bool hasValue = at + 1 < count;
    const auto only = [&](const char* where) {
      return command == where ? std::string() : option + " goes only with " + where;
    };
    std::string wrong;
    if (option == "--json" && command != "doctor") {
      o.Json = true;
    } else if (option == "--log" && command == "read") {
      if (!hasValue || rest[at + 1][0] == '\0') return "--log needs a file name";
      o.Watch.LogPath = rest[++at];
    } else if (option == "--interval" || option == "--log" || option == "--serve") {
      if (!(wrong = only("watch")).empty()) return wrong;
      if (!hasValue) return option == "--log" ? "--log needs a file name" : option + " needs a value";
      wrong = TakeWatchValue(option, rest[++at], o.Watch);
    } else if (option == "--elevation" && command != "doctor") {
      if (!hasValue) return "--elevation needs a number of metres";
      const std::string value = rest[++at];
      o.Watch.Elevation = ParseElevation(value);
      if (!o.Watch.Elevation) return "--elevation takes " + ElevationRangeText() + ", not \"" + value + "\"";
    } else if (option == "--pressure-offset" && command != "doctor") {
      if (!hasValue) return "--pressure-offset needs a number of hPa";
      const std::string value = rest[++at];
      const std::optional<std::int32_t> offset = ParsePressureOffset(value);
      if (!offset) return "--pressure-offset takes " + PressureOffsetRangeText() + ", not \"" + value + "\"";
      o.PressureOffsetPascals = *offset;
    } else if (option == "--fall-warning" && command != "doctor") {
      if (!hasValue) return "--fall-warning needs a fall in hPa or off";
      const std::string value = rest[++at];
      const std::optional<FallWarning> fall = ParseFallWarning(value);
      if (!fall) return "--fall-warning takes a fall in hPa from 0.1 to 50.0 or off, not \"" + value + "\"";
      o.Watch.Fall = *fall;
    } else if (IsMqttOption(option)) {
      if (!(wrong = only("watch")).empty()) return wrong;
      if (!hasValue) return option + " needs a value";
      wrong = TakeMqttValue(option, rest[++at], o.Watch);
      o.MqttDetailGiven = o.MqttDetailGiven || option != "--mqtt";
    } else if (option == "--rules-dir" && CliOffersRulesDir) {
      if (!(wrong = only("doctor")).empty()) return wrong;
      if (!hasValue) return option + " needs a folder";
      o.Doctor.RuleFolders.emplace_back(rest[++at]);
    } else if (option == "--hours" || option == "-o") {
      return option + " goes only with plot";
    } else if (!option.empty() && option[0] != '-') {
      return "unknown command \"" + option + "\"";
    } else {
      return "unknown option \"" + option + "\" for " + command;
    }
    if (!wrong.empty()) return wrong;
  }
  if (o.MqttDetailGiven && !o.Watch.Mqtt) {
    return "--mqtt-topic, --mqtt-discovery, --mqtt-client-id and --mqtt-cafile go only with --mqtt";
  }
  if (o.Watch.Mqtt) {
    // The sensors offered follow the other options, and so do the topics
    // checked: the sea-level pressure with an elevation, the fast fall with a
    // log's 3-hour change.
    o.Watch.MqttTo.SeaLevel = o.Watch.Elevation.has_value();
    o.Watch.MqttTo.FallWarning = !o.Watch.LogPath.empty() && o.Watch.Fall.Enabled;
    if (!o.Watch.MqttTo.CaFile.empty() && !o.Watch.MqttTo.Tls) return "--mqtt-cafile goes only with mqtts://";
    if (const std::string wrong = MqttNamesProblem(o.Watch.MqttTo); !wrong.empty()) return wrong;
  }
  return "";
}

}  // namespace

int RunCli(int argc, char** argv) {
  CommandLine line = SplitCommandLine(argc, argv);
  if (line.Help || line.Command == "help") {
    WriteOut(Usage() + '\n' + HelpBeforeMqtt + MqttHelp + HelpAfterMqtt);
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
  if (const std::string wrong = ParseOptions(command, line.Rest, o); !wrong.empty()) return BadUsage(wrong);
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
