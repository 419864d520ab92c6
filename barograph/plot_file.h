#pragma once
// A log's last hours drawn into a picture file, SVG or PNG: what the plot
// command and the window's menu both draw through.
#include <cstdint>
#include <string>

#include "barograph/barograph.h"

// The plot command's exit codes; DrawPlot gives all but PlotBadUsage.
enum PlotExitCode { PlotDrawn = 0, PlotLogUnreadable = 1, PlotBadUsage = 2, PlotCannotWrite = 3 };

// What DrawPlot draws.
struct PlotRequest {
  const char* Log = nullptr;
  const char* Output = nullptr;  // null: standard output
  bool Png = false;              // else SVG
  BarographOptions Options;
  // Where the messages go, one sentence each without its newline; null
  // says nothing.
  void (*Say)(const std::string& message) = nullptr;
};

// Draws the log's picture as asked. A FIFO or a device named by Output is
// written to as it stands; any other file is replaced only once the new
// picture is whole. PlotDrawn when drawn (an empty log gives an empty plot),
// PlotLogUnreadable when the log cannot be read or is not a barometer log,
// PlotCannotWrite when the picture cannot be written; the reason is said.
int DrawPlot(PlotRequest& r);

// Where DrawPlot takes the time from, to tell rows in the future; tests set
// a clock of their own.
extern std::int64_t (*PlotClock)();
