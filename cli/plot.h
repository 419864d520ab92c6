#pragma once
// The reader's "plot" command.
#include <cstdint>

#include "barograph/barograph.h"
#include "cli/cli_platform.h"

// The arguments after the word "plot", as the usage gives them.
#define PLOT_ARGUMENTS "LOG.csv [--hours H] [--elevation METRES] [-o " CLI_PICTURE_USAGE "|-]"

// The arguments after the word "plot": PLOT_ARGUMENTS.
// Without -o, or with -o -, the SVG goes to standard output; a FIFO or a
// device named by -o is written to as it stands. Messages go to stderr.
// Exit codes: 0 drawn (an empty log gives an empty plot), 1 the log cannot be
// read or is not a barometer log, 2 bad usage, 3 the picture cannot be written.
int RunPlotCommand(int argc, char** argv);

// What plot draws, as its arguments give it.
struct PlotRequest {
  const char* Log = nullptr;
  const char* Output = nullptr;  // null: standard output (-o -)
  bool Png = false;              // else SVG
  BarographOptions Options;
};
// Draws the log's picture as asked, with plot's exit codes and messages;
// the window's menu draws through it too.
int DrawPlot(PlotRequest& r);

// plot --hours: a number above 0 and up to ten years (87600), of at least a
// second. True with the hours when the text is one.
bool ParsePlotHours(const char* text, double& hours);
inline constexpr double PlotMostHours = 87600;

// Where plot takes the time from, to tell rows in the future; tests set a clock of their own.
extern std::int64_t (*PlotClock)();

enum PlotExitCode { PlotDrawn = 0, PlotLogUnreadable = 1, PlotBadUsage = 2, PlotCannotWrite = 3 };
