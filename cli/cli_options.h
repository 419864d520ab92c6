#pragma once
// The options of read, watch and doctor: the command line split into its
// command and the rest, the rest taken into options, and the usage and help
// that tell them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/doctor.h"
#include "cli/mqtt.h"
#include "monitor/fall_warning.h"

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

// The command is the first word that names one, wherever it stands, so
// options may come before it as well as after.
struct CommandLine {
  std::string Command;      // "" when none is named
  std::vector<char*> Rest;  // every other word, in order
  bool Help = false;
  bool Version = false;
};

CommandLine SplitCommandLine(int argc, char** argv);

// What the options of read, watch and doctor asked for.
struct CommandOptions {
  bool Json = false;
  WatchOptions Watch;
  DoctorOptions Doctor;
  bool MqttDetailGiven = false;  // an --mqtt-... option
  std::int32_t PressureOffsetPascals = 0;
};

// The words after the command, for read, watch or doctor. "" when every
// option fits the command, else what is wrong with the first that does not.
std::string ParseCommandOptions(const std::string& command, const std::vector<char*>& rest, CommandOptions& o);

// The usage, with the options of this build, and the whole help after it.
std::string CliUsage();
std::string CliHelp();
