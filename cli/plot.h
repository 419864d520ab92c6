#pragma once
// The reader's "plot" command and the 3-hour tendency from a log.
#include <cstdint>

// The arguments after the word "plot": LOG.csv [--hours H] [-o FILE.svg|FILE.png].
// Without -o the SVG goes to standard output. Messages go to stderr.
// Exit codes: 0 drawn (an empty log gives an empty plot), 1 the log cannot be
// read or is not a barometer log, 2 bad usage, 3 the picture cannot be written.
int RunPlotCommand(int argc, char** argv);

// Where plot takes the time from, to tell rows in the future; tests set a clock of their own.
extern std::int64_t (*PlotClock)();

enum PlotExitCode { PlotDrawn = 0, PlotLogUnreadable = 1, PlotBadUsage = 2, PlotCannotWrite = 3 };

struct LogTendency {
  int Known;
  double ChangeHpa;
  const char* Character;  // "rising", "falling" or "steady"; "" when not known
};

// The change from 3 hours before `nowUnixSeconds` to then, each end the mean
// over the ten minutes up to it. Not known when either end has no row, the
// log cannot be read, or it is not a barometer log.
LogTendency ThreeHourTendencyFromLog(const char* path, std::int64_t nowUnixSeconds);
