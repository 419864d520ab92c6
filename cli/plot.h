#pragma once
// The reader's "plot" command and the 3-hour tendency from a log.
#include <cstdint>

#include "monitor/pressure_tendency.h"

// The arguments after the word "plot": LOG.csv [--hours H] [--elevation METRES] [-o FILE.svg|FILE.png].
// Without -o the SVG goes to standard output. Messages go to stderr.
// Exit codes: 0 drawn (an empty log gives an empty plot), 1 the log cannot be
// read or is not a barometer log, 2 bad usage, 3 the picture cannot be written.
int RunPlotCommand(int argc, char** argv);

// Where plot takes the time from, to tell rows in the future; tests set a clock of their own.
extern std::int64_t (*PlotClock)();

enum PlotExitCode { PlotDrawn = 0, PlotLogUnreadable = 1, PlotBadUsage = 2, PlotCannotWrite = 3 };

// Fills `history` with the log's measured pressures of the last 3 h 10 min
// before `nowUnixSeconds` (rows after it left out); false when the log
// cannot be read or is not a barometer log.
bool LoadPressureHistory(const char* path, std::int64_t nowUnixSeconds, PressureHistory* history);

// The 3-hour tendency at `nowUnixSeconds` from a fresh read of the log; not
// known when an end has no reading or the log cannot be read.
ThreeHourTendency ThreeHourTendencyFromLog(const char* path, std::int64_t nowUnixSeconds);
