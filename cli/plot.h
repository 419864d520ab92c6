#pragma once
// The reader's "plot" command.
#include "barograph/plot_file.h"
#include "cli/cli_platform.h"

// The arguments after the word "plot", as the usage gives them.
#define PLOT_ARGUMENTS "LOG.csv [--hours H] [--elevation METRES] [-o " CLI_PICTURE_USAGE "|-]"

// The arguments after the word "plot": PLOT_ARGUMENTS.
// Without -o, or with -o -, the SVG goes to standard output; a FIFO or a
// device named by -o is written to as it stands. Messages go to stderr.
// Exit codes: 0 drawn (an empty log gives an empty plot), 1 the log cannot be
// read or is not a barometer log, 2 bad usage, 3 the picture cannot be written.
int RunPlotCommand(int argc, char** argv);

// plot --hours: a number above 0 and up to ten years (87600), of at least a
// second. True with the hours when the text is one.
bool ParsePlotHours(const char* text, double& hours);
inline constexpr double PlotMostHours = 87600;
