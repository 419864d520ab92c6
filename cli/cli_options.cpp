/*
 * Splits argv into a command word and the remaining arguments, turns those arguments into
 * CommandOptions, and builds the usage and help texts. One constexpr table drives this: a row
 * holds an option's name, the commands that take it, what value it needs, its parser and its help
 * lines. SplitCommandLine runs first and finds the command wherever it stands; the rest then goes
 * to ParseCommandOptions, which calls the row's parser for each option and afterwards checks the
 * rules that span several options. A refusal is a false return with its words in a Failure. Static
 * assertions check the table, so a malformed row stops the build.
 */
#include "cli/cli_options.h"

#include <cmath>
#include <cstdlib>
#include <iterator>
#include <string_view>

#include "cli/autostart.h"
#include "cli/cli.h"
#include "cli/cli_platform.h"
#include "cli/metrics.h"
#include "cli/plot.h"
#include "monitor/pressure_offset.h"
#include "monitor/report.h"
#include "monitor/sea_level.h"

// A number given as a macro, in the words the help and the messages print.
#define CLI_WORDS_OF(x) #x
// The extra step makes the preprocessor expand x before # quotes it; using CLI_WORDS_OF directly
// would print the macro's name instead of its number.
#define CLI_WORDS(x) CLI_WORDS_OF(x)

namespace {

// Each takes an option's value into the options: true when it is good, else
// false with what is wrong in failure.

bool TakeJson(const std::string&, CommandOptions& o, Failure&) {
  o.Json = true;
  return true;
}

// These words come from macros, while TakeInterval compares with IntervalLeastSeconds and
// IntervalMostSeconds, so the two pairs have to agree.
constexpr char IntervalRange[] = "seconds from " CLI_WORDS(CLI_INTERVAL_LEAST) " to " CLI_WORDS(CLI_INTERVAL_MOST);

bool TakeInterval(const std::string& value, CommandOptions& o, Failure& failure) {
  char* end = nullptr;
  const double seconds = std::strtod(value.c_str(), &end);
  // The whole text must be a number: "5s" leaves end at the s and is refused. Empty text needs its
  // own test, because strtod then stops at the terminator as if all had been read, and so does
  // nan, which is neither below the least nor above the most.
  if (value.empty() || *end != '\0' || !std::isfinite(seconds) || seconds < IntervalLeastSeconds ||
      seconds > IntervalMostSeconds) {
    return Refused(failure, "--interval takes " + std::string(IntervalRange) + ", not \"" + value + "\"");
  }
  o.Watch.IntervalSeconds = seconds;
  return true;
}

bool TakeLog(const std::string& value, CommandOptions& o, Failure& failure) {
  // An empty LogPath is how the rest of the program says "no log", so accepting one here would
  // silently turn logging off.
  if (value.empty()) return Refused(failure, "--log needs a file name");
  o.Watch.LogPath = value;
  return true;
}

bool TakeElevation(const std::string& value, CommandOptions& o, Failure& failure) {
  o.Watch.Elevation = ParseElevation(value);
  // Tests whether there is a value, not what it is: a height of 0 metres is a set optional and
  // passes.
  if (!o.Watch.Elevation)
    return Refused(failure, "--elevation takes " + ElevationRangeText() + ", not \"" + value + "\"");
  return true;
}

bool TakePressureOffset(const std::string& value, CommandOptions& o, Failure& failure) {
  const std::optional<std::int32_t> offset = ParsePressureOffset(value);
  // Held in an optional first because the field it goes to is a plain number with no state for
  // "not understood".
  if (!offset)
    return Refused(failure, "--pressure-offset takes " + PressureOffsetRangeText() + ", not \"" + value + "\"");
  o.PressureOffsetPascals = *offset;
  return true;
}

bool TakeFallWarning(const std::string& value, CommandOptions& o, Failure& failure) {
  const std::optional<FallWarning> fall = ParseFallWarning(value);
  // An empty optional is a refusal; switching the warning off is carried inside the FallWarning,
  // in its Enabled flag.
  if (!fall) {
    return Refused(failure, "--fall-warning takes a fall in hPa from " + FixedText(FallWarningLeastHpa, 1) + " to " +
                                FixedText(FallWarningMostHpa, 1) + " or off, not \"" + value + "\"");
  }
  o.Watch.Fall = *fall;
  return true;
}

bool TakeServe(const std::string& value, CommandOptions& o, Failure& failure) {
  if (!ParseListenAddress(value, o.Watch.Host, o.Watch.Port))
    return Refused(failure, "--serve takes [HOST:]PORT, not \"" + value + "\"");
  // Set only once host and port are good; this flag, not the address, is what makes watch start
  // the endpoint.
  o.Watch.Serve = true;
  return true;
}

// The topics and the client id are checked once all are known.
bool TakeMqtt(const std::string& value, CommandOptions& o, Failure& failure) {
  // Parsed into a scratch object because MqttTo may already hold a topic, discovery prefix, client
  // id or CA file from earlier options. Only the five address fields are copied, so --mqtt may
  // stand before or after its details.
  MqttOptions address;
  if (!ParseMqttAddress(value, address, failure)) {
    // Never the password, in the journal or on the screen.
    PutInFront(failure, "--mqtt takes [mqtt[s]://][USER[:PASSWORD]@]HOST[:PORT], not " + MaskedMqttAddress(value));
    return false;
  }
  MqttOptions& to = o.Watch.MqttTo;
  to.Host = address.Host;
  to.Port = address.Port;
  to.Tls = address.Tls;
  to.User = address.User;
  to.Password = address.Password;
  o.Watch.Mqtt = true;
  return true;
}

// An --mqtt-... option; an empty value would mean the default here, or no
// discovery.
bool TakeMqttDetail(const char* option, const std::string& value, std::string& into, CommandOptions& o,
                    Failure& failure) {
  // Remembered so that ParseCommandOptions can refuse these options without --mqtt at the end,
  // when their order no longer matters.
  o.MqttDetailGiven = true;
  if (value.empty()) return Refused(failure, std::string(option) + " is empty");
  into = value;
  return true;
}

bool TakeMqttTopic(const std::string& value, CommandOptions& o, Failure& failure) {
  return TakeMqttDetail("--mqtt-topic", value, o.Watch.MqttTo.Topic, o, failure);
}

bool TakeMqttDiscovery(const std::string& value, CommandOptions& o, Failure& failure) {
  const bool taken = TakeMqttDetail("--mqtt-discovery", value, o.Watch.MqttTo.Discovery, o, failure);
  // The helper has just stored "none" as an ordinary prefix; it is replaced by the empty string,
  // which stands for no discovery.
  if (value == "none") o.Watch.MqttTo.Discovery.clear();
  return taken;
}

bool TakeMqttClientId(const std::string& value, CommandOptions& o, Failure& failure) {
  return TakeMqttDetail("--mqtt-client-id", value, o.Watch.MqttTo.ClientId, o, failure);
}

bool TakeMqttCaFile(const std::string& value, CommandOptions& o, Failure& failure) {
  return TakeMqttDetail("--mqtt-cafile", value, o.Watch.MqttTo.CaFile, o, failure);
}

bool TakeRulesDir(const std::string& value, CommandOptions& o, Failure&) {
  // Repeating the option adds another folder, whereas a repeated --log or --interval keeps only
  // the last value.
  o.Doctor.RuleFolders.emplace_back(value);
  return true;
}

// Commands are bits, so a row's set is their OR, and one & with the current command's bit tells
// whether the option belongs to it.
constexpr unsigned ReadWatch = CommandRead | CommandWatch;

// The texts are laid out as they print.
// clang-format off
constexpr CliOptionRow OptionTable[] = {
    {"--json", nullptr, ReadWatch, nullptr, nullptr, TakeJson,
     "  --json            JSON instead of text (watch: one object a line)\n"},
    {"--interval", "a value", CommandWatch, "watch", nullptr, TakeInterval,
     "  --interval S      seconds between readings (watch; default " CLI_WORDS(CLI_INTERVAL_DEFAULT)
     ", at least " CLI_WORDS(CLI_INTERVAL_LEAST) ")\n"},
    {"--log", "a file name", ReadWatch, "watch", nullptr, TakeLog,
     "  --log FILE.csv    appends every reading to FILE.csv and adds the change over the\n"
     "                    last 3 hours from it, once the log reaches back that far\n"},
    {"--elevation", "a number of metres", ReadWatch | CommandPlot, nullptr, nullptr, TakeElevation,
     "  --elevation M     the station's height above the sea in metres (-500 to 9000):\n"
     "                    adds the pressure reduced to sea level, and the weather\n"
     "                    picture is chosen from it\n"},
    {"--pressure-offset", "a number of hPa", ReadWatch, nullptr, nullptr, TakePressureOffset,
     "  --pressure-offset H\n"
     "                    a correction in hPa (-50 to 50) added to the pressure before\n"
     "                    anything else uses it: the values, the log and every output\n"},
    {"--fall-warning", "a fall in hPa or off", ReadWatch, nullptr, nullptr, TakeFallWarning,
     "  --fall-warning H  with --log: a fall of H hPa or more in 3 hours (3.6 unless\n"
     "                    told; off for none) is told once, until it eases by 1.6\n"},
    {"--serve", "a value", CommandWatch, "watch", nullptr, TakeServe,
     "  --serve HOST:PORT serves Prometheus metrics at /metrics (watch; host 127.0.0.1\n"
     "                    unless given), and a page for a browser at / with the\n"
     "                    reading and the barograph\n"},
    {"--mqtt", "a value", CommandWatch, "watch", &MqttOffered, TakeMqtt,
     "  --mqtt [mqtt://][USER[:PASSWORD]@]HOST[:PORT]\n"
     "  --mqtt mqtts://[USER[:PASSWORD]@]HOST[:PORT]\n"
     "                    publishes every reading to an MQTT broker (watch; port 1883,\n"
     "                    or 8883 over TLS with mqtts://, unless given; the user and\n"
     "                    password percent-encoded as in a URL; the password may come\n"
     "                    from BAROMETER_MQTT_PASSWORD instead)\n"},
    {"--mqtt-topic", "a value", CommandWatch, "watch", &MqttOffered, TakeMqttTopic,
     "  --mqtt-topic PREFIX      topics PREFIX/state and PREFIX/availability\n"
     "                           (default usb-barometer)\n"},
    {"--mqtt-discovery", "a value", CommandWatch, "watch", &MqttOffered, TakeMqttDiscovery,
     "  --mqtt-discovery PREFIX  Home Assistant's discovery prefix (default\n"
     "                           homeassistant; none: no discovery)\n"},
    {"--mqtt-client-id", "a value", CommandWatch, "watch", &MqttOffered, TakeMqttClientId,
     "  --mqtt-client-id ID      the client id given to the broker (default: the\n"
     "                           broker makes one up)\n"},
    {"--mqtt-cafile", "a value", CommandWatch, "watch", &MqttOffered, TakeMqttCaFile,
     "  --mqtt-cafile FILE       with mqtts://, the CA certificates that the broker's\n"
     "                           certificate is checked against (default: the system's)\n"},
    {"--rules-dir", "a folder", CommandDoctor, "doctor", &CliOffersRulesDir, TakeRulesDir,
     "  --rules-dir DIR   looks for the udev rule in DIR instead of udev's folders (doctor)\n"},
    // plot's usage line tells them.
    {"--hours", "a value", CommandPlot, "plot", nullptr, nullptr, ""},
    {"-o", "a value", CommandPlot, "plot", nullptr, nullptr, ""},
};

// Lined up under watch's other options, after "       NAME watch ".
const std::string MqttUsage =
    "\n" + std::string(sizeof("       " CLI_NAME " watch ") - 1, ' ') +
    "[--mqtt [mqtt[s]://][USER@]HOST[:PORT] [--mqtt-topic PREFIX]"
    "\n" + std::string(sizeof("       " CLI_NAME " watch ") - 1, ' ') +
    " [--mqtt-discovery PREFIX|none] [--mqtt-client-id ID] [--mqtt-cafile FILE]]";

constexpr char HelpOfCommands[] =
    "Reads the USB barometer (" BAROMETER_IDS_TEXT ").\n"
    "\n"
    "  read       one reading in the window's texts and units (the default)\n"
    "  watch      one line a reading until Ctrl-C; says when the barometer is\n"
    "             unplugged and when it is back\n"
    "  plot       draws a barograph of the last H hours (default 72) of a log\n"
    "  doctor     says step by step why the barometer is not found, and how to fix it\n"
    CLI_AUTOSTART_HELP
    "\n";
// The codes are written out by hand here, so a change to CliExitCode has to be repeated in this
// text.
constexpr char HelpAfterOptions[] =
    "\n"
    "Exit codes: 0 read, 1 the log or the endpoint cannot be used, 2 bad usage,\n"
    "3 no barometer, 4 barometer present but cannot be opened, 5 read failed;\n"
    "plot: 0 drawn, 1 the log cannot be read, 2 bad usage, 3 the picture cannot be written;\n"
    "doctor: 0 all well, else the code of the first thing to fix.\n"
    CLI_OUTPUT_HELP;
// clang-format on

// The commands by name; help and autostart take no options.
struct CommandRow {
  const char* Name;
  // 0 for a command without table options; it matches no row's Commands.
  unsigned Bit;
  // The flag's address rather than its value: an address is a constant the constexpr table can
  // hold, and the flag itself is read at run time by IsOffered.
  const bool* Offered;  // null: every build
};
constexpr CommandRow CommandTable[] = {
    {"read", CommandRead, nullptr}, {"watch", CommandWatch, nullptr},
    {"plot", CommandPlot, nullptr}, {"doctor", CommandDoctor, nullptr},
    {"help", 0, nullptr},           {"autostart", 0, &AutostartOffered},
};

// An unknown name gives 0, just as help does, so a misspelt OnlyWith in the option table fails
// RowsAreWhole.
constexpr unsigned CommandBit(std::string_view name) {
  for (const CommandRow& command : CommandTable)
    if (name == command.Name) return command.Bit;
  return 0;
}

// "--name" in lower case, or a dash and one letter.
constexpr bool IsOptionName(std::string_view name) {
  if (name.size() == 2) return name[0] == '-' && name[1] >= 'a' && name[1] <= 'z';
  // The length test also guarantees that name[2] exists for the last check. "--mqtt-topic" passes,
  // "--Log" fails on its capital and "---x" on its third dash.
  if (name.size() < 3 || !name.starts_with("--")) return false;
  for (const char c : name.substr(2))
    if (!((c >= 'a' && c <= 'z') || c == '-')) return false;
  return name[2] != '-';
}

// FindOption returns the first match, so a second row of the same name would never be reached.
constexpr bool NamesAreUnique() {
  for (std::size_t i = 0; i < std::size(OptionTable); ++i)
    for (std::size_t j = i + 1; j < std::size(OptionTable); ++j)
      if (std::string_view(OptionTable[i].Name) == OptionTable[j].Name) return false;
  return true;
}

// The option's lines start with its name and end whole; only plot's have none.
constexpr bool HelpTellsIt(const CliOptionRow& row) {
  const std::string_view help = row.Help;
  // Only an option that plot alone takes may go without help; --elevation, shared with read and
  // watch, still needs its lines.
  if (help.empty()) return row.Commands == CommandPlot;
  const std::string_view name = row.Name;
  // The character after the name must end it, so the lines of --mqtt-topic cannot pass for those
  // of --mqtt: at index 8 they have a dash. The size test before it keeps that index in range.
  return help.starts_with("  ") && help.substr(2).starts_with(name) && help.size() > name.size() + 2 &&
         (help[name.size() + 2] == ' ' || help[name.size() + 2] == '\n') && help.ends_with('\n');
}

constexpr bool RowsAreWhole() {
  for (const CliOptionRow& row : OptionTable) {
    if (!IsOptionName(row.Name) || row.Commands == 0 || !HelpTellsIt(row)) return false;
    // A refusal names a command that takes the option.
    if (row.OnlyWith && (CommandBit(row.OnlyWith) & row.Commands) == 0) return false;
    // plot's alone are taken by plot.
    if ((row.Take == nullptr) != (row.Commands == CommandPlot)) return false;
    // Needs is printed after "needs" in a refusal, and being non-null is what makes an option take
    // the next word.
    if (row.Needs && std::string_view(row.Needs).empty()) return false;
  }
  return true;
}

static_assert(NamesAreUnique(), "each option is named once");
static_assert(RowsAreWhole(), "each option has a name, its commands, its parser and its help");

bool IsOffered(const bool* flag) { return !flag || *flag; }

// Matches whole words only, so "--log=FILE" is not found. Rows this build does not offer are
// returned too; the caller has to ask IsOffered.
const CliOptionRow* FindOption(std::string_view name) {
  for (const CliOptionRow& row : OptionTable)
    if (name == row.Name) return &row;
  return nullptr;
}

// A command this build does not offer counts as no command: the word stays among the arguments and
// is refused later as unknown.
bool IsCommand(std::string_view word) {
  for (const CommandRow& command : CommandTable)
    if (word == command.Name) return IsOffered(command.Offered);
  return false;
}

}  // namespace

// The span views a static array, so it stays valid for the whole run.
std::span<const CliOptionRow> CliOptionTable() { return OptionTable; }

// Rest keeps the caller's argv pointers, not copies, so argv must outlive it. A commandAt of 0
// means no command was found; it matches nothing below, since the second loop starts at 1.
CommandLine SplitCommandLine(int argc, char** argv) {
  CommandLine line;
  int commandAt = 0;
  for (int at = 1; at < argc; ++at) {
    const std::string_view word = argv[at];
    // Help and version words also stay in Rest. The caller acts on Help first, but on Version only
    // without a command, so "read --version" ends as an unknown option.
    if (word == "--help" || word == "-h") line.Help = true;
    if (word == "--version") line.Version = true;
    // In every build, so that an option this one does not offer takes its
    // word all the same.
    if (const CliOptionRow* row = FindOption(word); row && row->Needs) {
      // Steps over the value so that it is not taken for a command: in "--log watch read" the file
      // is "watch" and the command is "read". If the option is the last word the loop just ends,
      // and ParseCommandOptions reports the lack of a value.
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

// Stops at the first refusal, leaving in o whatever was taken before it, so o is to be used only
// after true.
bool ParseCommandOptions(const std::string& command, const std::vector<char*>& rest, CommandOptions& o,
                         Failure& failure) {
  const unsigned bit = CommandBit(command);
  const std::size_t count = rest.size();
  for (std::size_t at = 0; at < count; ++at) {
    const std::string option = rest[at];
    const CliOptionRow* row = FindOption(option);
    const bool known = row && IsOffered(row->Offered);
    // The test of Take keeps plot's own options, which have no parser here, from being called
    // through a null pointer.
    const bool taken = known && (row->Commands & bit) && row->Take;
    // "read --interval 5" is told that --interval goes only with watch. A row without OnlyWith,
    // such as --json given to doctor, falls through to the unknown option text, as does one this
    // build does not offer.
    if (known && !taken && row->OnlyWith) return Refused(failure, option + " goes only with " + row->OnlyWith);
    if (!taken) {
      if (!option.empty() && option[0] != '-') return Refused(failure, "unknown command \"" + option + "\"");
      return Refused(failure, "unknown option \"" + option + "\" for " + command);
    }
    std::string value;
    if (row->Needs) {
      if (at + 1 >= count) return Refused(failure, option + " needs " + row->Needs);
      // The next word is the value whatever it looks like, so "--elevation -20" works and "--log
      // --json" names a file. SplitCommandLine skips values by the same rule, and the two must
      // stay in step.
      value = rest[++at];
    }
    if (!row->Take(value, o, failure)) return false;
  }
  if (o.MqttDetailGiven && !o.Watch.Mqtt) {
    return Refused(failure, "--mqtt-topic, --mqtt-discovery, --mqtt-client-id and --mqtt-cafile go only with --mqtt");
  }
  if (o.Watch.Mqtt) {
    // The sensors offered follow the other options, and so do the topics
    // checked: the sea-level pressure with an elevation, the fast fall with a
    // log's 3-hour change.
    o.Watch.MqttTo.SeaLevel = o.Watch.Elevation.has_value();
    o.Watch.MqttTo.FallWarning = !o.Watch.LogPath.empty() && o.Watch.Fall.Enabled;
    // Checked here rather than in the parser, because --mqtt-cafile may come before the --mqtt
    // that sets Tls.
    if (!o.Watch.MqttTo.CaFile.empty() && !o.Watch.MqttTo.Tls)
      return Refused(failure, "--mqtt-cafile goes only with mqtts://");
    if (!CheckMqttNames(o.Watch.MqttTo, failure)) return false;
  }
  return true;
}

// clang-format off
std::string CliUsage() {
  // MqttUsage is a std::string built during start-up, so this must not be called from another
  // source file's static initialiser.
  return std::string("usage: " CLI_NAME " [read] [--json] [--log FILE.csv] [--elevation METRES]\n"
                     "       " CLI_NAME " watch [--interval SECONDS] [--json] [--log FILE.csv] [--elevation METRES]"
                     CLI_SERVE_USAGE) +
         (MqttOffered ? MqttUsage : std::string()) +
         "\n"
         "       " CLI_NAME " plot " PLOT_ARGUMENTS "\n"
         "       " CLI_NAME " doctor" CLI_RULES_USAGE "\n"
         CLI_AUTOSTART_USAGE
         "       " CLI_NAME " --help | --version\n";
}
// clang-format on

std::string CliHelp() {
  std::string help = CliUsage() + '\n' + HelpOfCommands;
  // Options print in table order, so moving a row moves its help; plot's own rows add an empty
  // text.
  for (const CliOptionRow& row : OptionTable)
    if (IsOffered(row.Offered)) help += row.Help;
  return help + HelpAfterOptions;
}
