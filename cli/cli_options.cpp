#include "cli/cli_options.h"

#include <cmath>
#include <cstdlib>
#include <string_view>

#include "cli/autostart.h"
#include "cli/cli.h"
#include "cli/cli_platform.h"
#include "cli/metrics.h"
#include "cli/plot.h"
#include "monitor/pressure_offset.h"
#include "monitor/sea_level.h"

// The texts are laid out as they print.
// clang-format off
std::string CliUsage() {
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

namespace {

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

bool ParseInterval(const std::string& text, double& seconds) {
  if (text.empty()) return false;
  char* end = nullptr;
  seconds = std::strtod(text.c_str(), &end);
  return end && *end == '\0' && std::isfinite(seconds) && seconds >= 0.05 && seconds <= 86400.0;
}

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

}  // namespace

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

namespace {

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

}  // namespace

std::string ParseCommandOptions(const std::string& command, const std::vector<char*>& rest, CommandOptions& o) {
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

std::string CliHelp() { return CliUsage() + '\n' + HelpBeforeMqtt + MqttHelp + HelpAfterMqtt; }
