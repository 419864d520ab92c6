// The reader's options: which command lines are taken, what each option's
// value becomes, what a refused one is told, and the help that lists them.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/cli_platform.h"

namespace {

struct Parsed {
  CommandLine Line;               // its Rest only while Parse runs
  std::vector<std::string> Rest;  // the words of Line.Rest
  std::string Command;            // as the reader runs it: read unless one is named
  std::string Wrong;
  CommandOptions Options;
};

Parsed Parse(const std::vector<std::string>& words) {
  std::vector<std::string> kept = {CLI_NAME};
  kept.insert(kept.end(), words.begin(), words.end());
  std::vector<char*> argv;
  for (std::string& word : kept) argv.push_back(word.data());
  Parsed p;
  p.Line = SplitCommandLine(static_cast<int>(argv.size()), argv.data());
  p.Command = p.Line.Command.empty() ? "read" : p.Line.Command;
  Failure wrong;
  const bool taken = ParseCommandOptions(p.Command, p.Line.Rest, p.Options, wrong);
  p.Wrong = taken ? "" : FailureText(wrong);
  // A refusal always says why.
  EXPECT_TRUE(taken || !p.Wrong.empty());
  p.Rest.assign(p.Line.Rest.begin(), p.Line.Rest.end());
  p.Line.Rest.clear();
  return p;
}

std::string Joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : " ") + ('"' + word + '"');
  return text;
}

std::string Number(double value) {
  std::ostringstream text;
  text << value;
  return text.str();
}

// What a case looks at once the line is taken.
std::string JsonOf(const CommandOptions& o) { return o.Json ? "json" : "text"; }
std::string IntervalOf(const CommandOptions& o) { return Number(o.Watch.IntervalSeconds); }
std::string LogOf(const CommandOptions& o) { return o.Watch.LogPath; }
std::string ElevationOf(const CommandOptions& o) { return o.Watch.Elevation ? Number(*o.Watch.Elevation) : "none"; }
std::string OffsetOf(const CommandOptions& o) { return std::to_string(o.PressureOffsetPascals) + " Pa"; }
std::string FallOf(const CommandOptions& o) {
  const FallWarning& f = o.Watch.Fall;
  return f.Enabled ? std::to_string(f.WarnTenths) + "/" + std::to_string(f.EasedTenths) : "off";
}
std::string ServeOf(const CommandOptions& o) {
  return o.Watch.Serve ? o.Watch.Host + " " + std::to_string(o.Watch.Port) : "none";
}
std::string BrokerOf(const CommandOptions& o) {
  const MqttOptions& m = o.Watch.MqttTo;
  if (!o.Watch.Mqtt) return "none";
  return std::string(m.Tls ? "mqtts " : "mqtt ") + m.User + ":" + m.Password + "@" + m.Host + " " +
         std::to_string(m.Port);
}
std::string MqttNamesOf(const CommandOptions& o) {
  const MqttOptions& m = o.Watch.MqttTo;
  return m.Topic + "|" + m.Discovery + "|" + m.ClientId + "|" + m.CaFile;
}
std::string SensorsOf(const CommandOptions& o) {
  return std::string(o.Watch.MqttTo.SeaLevel ? "sea level" : "-") + "," + (o.Watch.MqttTo.FallWarning ? "fall" : "-");
}
std::string RuleFoldersOf(const CommandOptions& o) {
  std::string folders;
  for (const std::string& folder : o.Doctor.RuleFolders) folders += (folders.empty() ? "" : ",") + folder;
  return folders;
}

struct LineCase {
  std::vector<std::string> Words;
  const char* Wrong;  // "" when the line is taken
  std::string (*Taken)(const CommandOptions&);
  const char* Value;  // what Taken gives for a line taken
};

const LineCase LineCases[] = {
    // Taken, with the value each option leaves.
    {{}, "", JsonOf, "text"},
    {{"--json"}, "", JsonOf, "json"},
    {{"--json", "watch"}, "", JsonOf, "json"},
    {{"watch"}, "", IntervalOf, "1"},
    {{"watch", "--interval", "2.5"}, "", IntervalOf, "2.5"},
    {{"--interval", "30", "watch"}, "", IntervalOf, "30"},
    {{"watch", "--interval", "0.05"}, "", IntervalOf, "0.05"},
    {{"watch", "--interval", "86400"}, "", IntervalOf, "86400"},
    {{"watch", "--interval", "9", "--interval", "3"}, "", IntervalOf, "3"},
    {{"read", "--log", "a.csv"}, "", LogOf, "a.csv"},
    {{"watch", "--log", "b.csv"}, "", LogOf, "b.csv"},
    // A value is never the command: this reads once and logs to "watch".
    {{"--log", "watch"}, "", LogOf, "watch"},
    {{"read", "--elevation", "250.5"}, "", ElevationOf, "250.5"},
    {{"watch", "--elevation", "-500"}, "", ElevationOf, "-500"},
    {{"read"}, "", ElevationOf, "none"},
    {{"watch", "--pressure-offset", "-1.25"}, "", OffsetOf, "-125 Pa"},
    {{"read", "--pressure-offset", "50"}, "", OffsetOf, "5000 Pa"},
    {{"read", "--fall-warning", "2.5"}, "", FallOf, "25/9"},
    {{"read"}, "", FallOf, "36/20"},
    {{"watch", "--fall-warning", "off"}, "", FallOf, "off"},
    {{"watch", "--serve", "9100"}, "", ServeOf, "127.0.0.1 9100"},
    {{"watch", "--serve", "[::1]:9200"}, "", ServeOf, "::1 9200"},
    {{"watch"}, "", ServeOf, "none"},
    {{"watch", "--mqtt", "broker"}, "", BrokerOf, "mqtt :@broker 1883"},
    {{"watch", "--mqtt", "mqtts://u:p%40ss@broker:8884"}, "", BrokerOf, "mqtts u:p@ss@broker 8884"},
    {{"watch", "--mqtt", "broker"}, "", MqttNamesOf, "usb-barometer|homeassistant||"},
    {{"watch", "--mqtt-topic", "home/baro", "--mqtt", "broker", "--mqtt-discovery", "none", "--mqtt-client-id", "desk"},
     "",
     MqttNamesOf,
     "home/baro||desk|"},
    {{"watch", "--mqtt", "mqtts://broker", "--mqtt-cafile", "ca.pem", "--mqtt-discovery", "ha"},
     "",
     MqttNamesOf,
     "usb-barometer|ha||ca.pem"},
    // The sensors offered follow the other options.
    {{"watch", "--mqtt", "broker"}, "", SensorsOf, "-,-"},
    {{"watch", "--mqtt", "broker", "--elevation", "10", "--log", "l.csv"}, "", SensorsOf, "sea level,fall"},
    {{"watch", "--mqtt", "broker", "--log", "l.csv", "--fall-warning", "off"}, "", SensorsOf, "-,-"},

    // Given to a command that does not take it.
    {{"doctor", "--json"}, "unknown option \"--json\" for doctor", nullptr, ""},
    {{"doctor", "--elevation", "1"}, "unknown option \"--elevation\" for doctor", nullptr, ""},
    {{"doctor", "--pressure-offset", "1"}, "unknown option \"--pressure-offset\" for doctor", nullptr, ""},
    {{"doctor", "--fall-warning", "1"}, "unknown option \"--fall-warning\" for doctor", nullptr, ""},
    {{"read", "--interval", "1"}, "--interval goes only with watch", nullptr, ""},
    {{"doctor", "--interval"}, "--interval goes only with watch", nullptr, ""},
    {{"doctor", "--log", "a.csv"}, "--log goes only with watch", nullptr, ""},
    {{"read", "--serve", "9100"}, "--serve goes only with watch", nullptr, ""},
    {{"read", "--mqtt", "broker"}, "--mqtt goes only with watch", nullptr, ""},
    {{"doctor", "--mqtt-topic", "t"}, "--mqtt-topic goes only with watch", nullptr, ""},
    {{"read", "--hours", "2"}, "--hours goes only with plot", nullptr, ""},
    {{"watch", "-o", "x.svg"}, "-o goes only with plot", nullptr, ""},
    {{"doctor", "--hours"}, "--hours goes only with plot", nullptr, ""},

    // Without the value.
    {{"watch", "--interval"}, "--interval needs a value", nullptr, ""},
    {{"read", "--log"}, "--log needs a file name", nullptr, ""},
    {{"watch", "--log"}, "--log needs a file name", nullptr, ""},
    {{"read", "--elevation"}, "--elevation needs a number of metres", nullptr, ""},
    {{"watch", "--pressure-offset"}, "--pressure-offset needs a number of hPa", nullptr, ""},
    {{"read", "--fall-warning"}, "--fall-warning needs a fall in hPa or off", nullptr, ""},
    {{"watch", "--serve"}, "--serve needs a value", nullptr, ""},
    {{"watch", "--mqtt"}, "--mqtt needs a value", nullptr, ""},
    {{"watch", "--mqtt", "broker", "--mqtt-topic"}, "--mqtt-topic needs a value", nullptr, ""},
    {{"watch", "--mqtt", "broker", "--mqtt-discovery"}, "--mqtt-discovery needs a value", nullptr, ""},
    {{"watch", "--mqtt", "broker", "--mqtt-client-id"}, "--mqtt-client-id needs a value", nullptr, ""},
    {{"watch", "--mqtt", "mqtts://broker", "--mqtt-cafile"}, "--mqtt-cafile needs a value", nullptr, ""},

    // A value it cannot take.
    {{"watch", "--interval", "0.04"}, "--interval takes seconds from 0.05 to 86400, not \"0.04\"", nullptr, ""},
    {{"watch", "--interval", "86400.5"}, "--interval takes seconds from 0.05 to 86400, not \"86400.5\"", nullptr, ""},
    {{"watch", "--interval", ""}, "--interval takes seconds from 0.05 to 86400, not \"\"", nullptr, ""},
    {{"watch", "--interval", "1s"}, "--interval takes seconds from 0.05 to 86400, not \"1s\"", nullptr, ""},
    {{"watch", "--interval", "nan"}, "--interval takes seconds from 0.05 to 86400, not \"nan\"", nullptr, ""},
    {{"watch", "--interval", "inf"}, "--interval takes seconds from 0.05 to 86400, not \"inf\"", nullptr, ""},
    {{"read", "--log", ""}, "--log needs a file name", nullptr, ""},
    {{"watch", "--log", ""}, "--log needs a file name", nullptr, ""},
    {{"read", "--elevation", "9001"}, "--elevation takes metres from -500 to 9000, not \"9001\"", nullptr, ""},
    {{"read", "--pressure-offset", "0.001"},
     "--pressure-offset takes hPa from -50 to 50, with at most two decimals, not \"0.001\"",
     nullptr,
     ""},
    {{"read", "--fall-warning", "0"},
     "--fall-warning takes a fall in hPa from 0.1 to 50.0 or off, not \"0\"",
     nullptr,
     ""},
    {{"watch", "--serve", "70000"}, "--serve takes [HOST:]PORT, not \"70000\"", nullptr, ""},
    {{"watch", "--mqtt", "u:secret@"},
     "--mqtt takes [mqtt[s]://][USER[:PASSWORD]@]HOST[:PORT], not \"u:***@\": the host is missing",
     nullptr,
     ""},
    {{"watch", "--mqtt", "broker", "--mqtt-topic", ""}, "--mqtt-topic is empty", nullptr, ""},
    {{"watch", "--mqtt", "broker", "--mqtt-discovery", ""}, "--mqtt-discovery is empty", nullptr, ""},
    {{"watch", "--mqtt", "broker", "--mqtt-client-id", ""}, "--mqtt-client-id is empty", nullptr, ""},
    {{"watch", "--mqtt", "mqtts://broker", "--mqtt-cafile", ""}, "--mqtt-cafile is empty", nullptr, ""},
    {{"watch", "--mqtt", "broker", "--mqtt-cafile", "ca.pem"}, "--mqtt-cafile goes only with mqtts://", nullptr, ""},
    {{"watch", "--mqtt-client-id", "desk"},
     "--mqtt-topic, --mqtt-discovery, --mqtt-client-id and --mqtt-cafile go only with --mqtt",
     nullptr,
     ""},

    // Words it does not know.
    {{"frobnicate"}, "unknown command \"frobnicate\"", nullptr, ""},
    {{"read", "watch"}, "unknown command \"watch\"", nullptr, ""},
    {{"--bogus"}, "unknown option \"--bogus\" for read", nullptr, ""},
    {{"watch", "--version"}, "unknown option \"--version\" for watch", nullptr, ""},
    {{"read", ""}, "unknown option \"\" for read", nullptr, ""},
    {{"doctor", "-"}, "unknown option \"-\" for doctor", nullptr, ""},

    {{"doctor"}, "", RuleFoldersOf, ""},
#ifndef _WIN32
    {{"doctor", "--rules-dir", "/a", "--rules-dir", "/b"}, "", RuleFoldersOf, "/a,/b"},
    {{"watch", "--rules-dir", "/tmp"}, "--rules-dir goes only with doctor", nullptr, ""},
    {{"doctor", "--rules-dir"}, "--rules-dir needs a folder", nullptr, ""},
    // Its value is "doctor", not the command.
    {{"--rules-dir", "doctor"}, "--rules-dir goes only with doctor", nullptr, ""},
#else
    // The udev rule is Linux's; the option still takes its word.
    {{"doctor", "--rules-dir", "C:\\"}, "unknown option \"--rules-dir\" for doctor", nullptr, ""},
    {{"--rules-dir", "doctor"}, "unknown option \"--rules-dir\" for read", nullptr, ""},
#endif
};

TEST(CliOptions, EachLineTakenOrRefusedWithItsReason) {
  for (const LineCase& c : LineCases) {
    const Parsed p = Parse(c.Words);
    EXPECT_EQ(p.Wrong, c.Wrong) << Joined(c.Words);
    if (c.Taken && p.Wrong.empty()) {
      EXPECT_EQ(c.Taken(p.Options), c.Value) << Joined(c.Words);
    }
  }
}

// A new option needs a case of its own above.
TEST(CliOptions, EveryOptionHasACase) {
  for (const CliOptionRow& row : CliOptionTable()) {
    bool named = false;
    for (const LineCase& c : LineCases)
      for (const std::string& word : c.Words) named = named || word == row.Name;
    EXPECT_TRUE(named) << row.Name << " is in no case";
  }
}

TEST(CliOptions, TheCommandIsTheFirstWordThatIsNoValue) {
  const struct {
    std::vector<std::string> Words;
    const char* Command;
    const char* Rest;
    bool Help;
    bool Version;
  } cases[] = {
      {{}, "", "", false, false},
      {{"watch", "--json"}, "watch", "\"--json\"", false, false},
      {{"--json", "watch", "--interval", "2"}, "watch", "\"--json\" \"--interval\" \"2\"", false, false},
      {{"--interval", "read", "watch"}, "watch", "\"--interval\" \"read\"", false, false},
      {{"--mqtt-topic", "doctor"}, "", "\"--mqtt-topic\" \"doctor\"", false, false},
      {{"--hours", "2", "plot", "a.csv"}, "plot", "\"--hours\" \"2\" \"a.csv\"", false, false},
      {{"-o", "watch", "plot"}, "plot", "\"-o\" \"watch\"", false, false},
      {{"watch", "read"}, "watch", "\"read\"", false, false},
      {{"doctor", "-h"}, "doctor", "\"-h\"", true, false},
      {{"--help", "watch", "--interval", "0"}, "watch", "\"--help\" \"--interval\" \"0\"", true, false},
      // The value of --log, not a request for help.
      {{"--log", "--help"}, "", "\"--log\" \"--help\"", false, false},
      {{"--version"}, "", "\"--version\"", false, true},
      {{"read", "--version"}, "read", "\"--version\"", false, true},
  };
  for (const auto& c : cases) {
    const Parsed p = Parse(c.Words);
    EXPECT_EQ(p.Line.Command, c.Command) << Joined(c.Words);
    EXPECT_EQ(Joined(p.Rest), c.Rest) << Joined(c.Words);
    EXPECT_EQ(p.Line.Help, c.Help) << Joined(c.Words);
    EXPECT_EQ(p.Line.Version, c.Version) << Joined(c.Words);
  }
}

TEST(CliOptions, TheHelpListsEachOptionOnceInOrder) {
  const std::string help = CliHelp();
  ASSERT_EQ(help.rfind(CliUsage() + '\n', 0), 0u) << help;
  const std::vector<std::string> order = {
      "--json",      "--interval", "--log",        "--elevation",      "--pressure-offset", "--fall-warning",
      "--serve",     "--mqtt",     "--mqtt-topic", "--mqtt-discovery", "--mqtt-client-id",  "--mqtt-cafile",
#ifndef _WIN32
      "--rules-dir",
#endif
  };
  std::size_t last = 0;
  for (const std::string& name : order) {
    const std::size_t at = help.find("\n  " + name + " ");
    ASSERT_NE(at, std::string::npos) << name << " is not in\n" << help;
    EXPECT_GT(at, last) << name << " is out of order in\n" << help;
    last = at;
  }
  EXPECT_NE(help.find("\n  --interval S      seconds between readings (watch; default 1, at least 0.05)\n"),
            std::string::npos)
      << help;
  // plot's own options are in its usage line only.
  EXPECT_EQ(help.find("\n  --hours"), std::string::npos) << help;
  EXPECT_EQ(help.find("\n  -o"), std::string::npos) << help;
#ifndef _WIN32
  EXPECT_NE(help.find("(doctor)\n\nExit codes: "), std::string::npos) << help;
#else
  EXPECT_EQ(help.find("--rules-dir"), std::string::npos) << help;
  EXPECT_NE(help.find("(default: the system's)\n\nExit codes: "), std::string::npos) << help;
#endif
}

}  // namespace
