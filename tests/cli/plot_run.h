#pragma once
// The plot command run in-process, its messages caught.
#include <string>
#include <vector>

#include "cli/plot.h"
#include "tests/log/log_test_support.h"

namespace plot_test {

struct PlotRun {
  int Code;
  std::string Messages;  // what went to stderr
};

inline PlotRun RunPlot(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  PlotClock = TestClock;
  ::testing::internal::CaptureStderr();
  const int code = RunPlotCommand(static_cast<int>(args.size()), argv.data());
  return PlotRun{code, ::testing::internal::GetCapturedStderr()};
}

// The SVG of a log, with the messages.
inline std::string PlotSvg(const TempDir& dir, const std::string& log, const std::string& hours,
                           PlotRun* run = nullptr) {
  const std::string in = dir.File("log.csv", log), out = dir.Path("plot.svg");
  const PlotRun r = RunPlot({in, "--hours", hours, "-o", out});
  EXPECT_EQ(r.Code, 0) << r.Messages;
  if (run) *run = r;
  return ReadFile(out);
}

}  // namespace plot_test
