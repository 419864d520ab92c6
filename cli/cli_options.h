#pragma once
// The options of read, watch and doctor: the command line split into its
// command and the rest, the rest taken into options, and the usage and help
// that tell them. One table (CliOptionTable) gives each option's name, its
// value, the commands it goes with, where its value goes and its help.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/doctor.h"
#include "cli/mqtt.h"
#include "monitor/fall_warning.h"

// watch --interval in seconds, spelled once: the parser takes the numbers,
// the help and the message the same words.
#define CLI_INTERVAL_DEFAULT 1
#define CLI_INTERVAL_LEAST 0.05
#define CLI_INTERVAL_MOST 86400
inline constexpr double IntervalDefaultSeconds = CLI_INTERVAL_DEFAULT;
inline constexpr double IntervalLeastSeconds = CLI_INTERVAL_LEAST;
inline constexpr double IntervalMostSeconds = CLI_INTERVAL_MOST;

struct WatchOptions {
  bool Json = false;
  double IntervalSeconds = IntervalDefaultSeconds;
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

// The command is the first word that names one, wherever it stands, so
// options may come before it as well as after.
struct CommandLine {
  std::string Command;      // "" when none is named
  std::vector<char*> Rest;  // every other word, in order
  bool Help = false;
  bool Version = false;
};

// The words after the program's name; the value of an option that takes
// one is never the command, whatever it says.
CommandLine SplitCommandLine(int argc, char** argv);

// What the options of read, watch and doctor asked for.
struct CommandOptions {
  bool Json = false;
  WatchOptions Watch;
  DoctorOptions Doctor;
  bool MqttDetailGiven = false;  // an --mqtt-... option
  std::int32_t PressureOffsetPascals = 0;
};

// The words after the command, for read, watch or doctor. True when every
// option fits the command, else false with what is wrong with the first
// that does not.
bool ParseCommandOptions(const std::string& command, const std::vector<char*>& rest, CommandOptions& o,
                         Failure& failure);

// The commands that take options, as bits of a set.
enum CliCommand : unsigned {
  CommandRead = 1,
  CommandWatch = 2,
  CommandDoctor = 4,
  // plot reads its own arguments; its rows are here for the split above and
  // for the other commands' refusals.
  CommandPlot = 8,
};

// One option of the reader.
struct CliOptionRow {
  const char* Name;
  // What its value is, for "--NAME needs ..."; null for an option without one.
  const char* Needs;
  unsigned Commands;  // CliCommand bits
  // The command named when another is given it ("--log goes only with
  // watch"); null: the other commands do not know it.
  const char* OnlyWith;
  // This build's flag for it; null: every build offers it. One not offered
  // is unknown, yet still takes its value when the line is split.
  const bool* Offered;
  // Takes its value (an option without one gets ""): true when it is good,
  // else false with what is wrong. Null for plot's, which plot takes itself.
  bool (*Take)(const std::string& value, CommandOptions& o, Failure& failure);
  // Its lines in the help, as printed; "" for none.
  const char* Help;
};

// Every option, in the help's order.
std::span<const CliOptionRow> CliOptionTable();

// The usage, with the options of this build, and the whole help after it.
std::string CliUsage();
std::string CliHelp();
