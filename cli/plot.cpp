#include "cli/plot.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "barograph/png_writer.h"
#include "cli/cli_platform.h"
#include "system/system.h"
#include "log/log_file.h"
#include "monitor/sea_level.h"

namespace {

// Messages go to stderr through the reader's own output, which gives a
// Windows console its text as written.
void Say(const std::string& text) { WriteErr(CLI_NAME " plot: " + text + '\n'); }

void Usage() { WriteErr("usage: " CLI_NAME " plot " PLOT_ARGUMENTS "\n"); }

std::string Quoted(const char* text) { return '"' + std::string(text ? text : "") + '"'; }

bool EndsWith(std::string_view s, std::string_view end) {
  if (s.size() < end.size()) return false;
  for (std::size_t i = 0; i < end.size(); ++i) {
    char c = s[s.size() - end.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != end[i]) return false;
  }
  return true;
}

}  // namespace

// Ten years: far beyond any log, and the columns stay whole seconds apart.
bool ParsePlotHours(const char* text, double& hours) {
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(text, &end);
  if (end == text || *end != '\0' || errno != 0 || !(value > 0) || value > PlotMostHours ||
      std::llround(value * 3600) < 1) {
    return false;
  }
  hours = value;
  return true;
}

namespace {

// PlotDrawn when the arguments make a request, else the exit code, with
// the message said.
int ParsePlotArguments(int argc, char** argv, PlotRequest& r) {
  double& hours = r.Options.Hours;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i] ? argv[i] : "";
    if (arg == "--hours" && i + 1 < argc) {
      if (!ParsePlotHours(argv[++i], hours)) {
        Say("--hours takes a number of hours above 0 and up to " + std::to_string(std::llround(PlotMostHours)) +
            ", not " + Quoted(argv[i]));
        return PlotBadUsage;
      }
    } else if (arg == "--elevation" && i + 1 < argc) {
      const std::optional<double> metres = ParseElevation(argv[++i]);
      if (!metres) {
        Say("--elevation takes " + ElevationRangeText() + ", not " + Quoted(argv[i]));
        return PlotBadUsage;
      }
      r.Options.SeaLevel = true;
      r.Options.ElevationMetres = *metres;
    } else if (arg == "-o" && i + 1 < argc) {
      // "-" is standard output, as without -o.
      ++i;
      r.Output = std::string_view(argv[i]) == "-" ? nullptr : argv[i];
    } else if (!arg.empty() && arg[0] != '-' && !r.Log) {
      r.Log = argv[i];
    } else {
      Say("unexpected argument " + Quoted(argv[i]));
      Usage();
      return PlotBadUsage;
    }
  }
  if (!r.Log) {
    Say("which log? Name the CSV file that watch --log writes.");
    Usage();
    return PlotBadUsage;
  }
  r.Png = r.Output && EndsWith(r.Output, ".png");
  // A FIFO or a device takes SVG whatever its name.
  if (r.Output && !r.Png && !EndsWith(r.Output, ".svg") && !WrittenInPlace(r.Output)) {
    Say(std::string("the picture's name must end in ") + (PngOutputOffered() ? ".svg or .png" : ".svg") + ", not " +
        Quoted(r.Output));
    return PlotBadUsage;
  }
  if (r.Png && !PngOutputOffered()) {
    Say("this build writes SVG only; name the picture FILE.svg");
    return PlotBadUsage;
  }
  return PlotDrawn;
}

}  // namespace

int RunPlotCommand(int argc, char** argv) {
  PlotRequest r;
  r.Say = Say;
  if (const int code = ParsePlotArguments(argc, argv, r); code != PlotDrawn) return code;
  return DrawPlot(r);
}
