#include "cli/plot.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "barograph/barograph.h"
#include "barograph/png_writer.h"
#include "barograph/svg_writer.h"
#include "barograph/time_zone.h"
#include "cli/cli_platform.h"
#include "cli/output.h"
#include "cli/system.h"
#include "log/log_file.h"
#include "log/log_reader.h"
#include "monitor/sea_level.h"

namespace {

// Ten years: far beyond any log, and the columns stay whole seconds apart.
constexpr double MostHours = 87600;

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

bool WriteText(const std::string& text, const char* path) {
  if (!path) return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
  StdioFile file(OpenPlotFile(path, "wb"));
  if (!file) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), file.get()) == text.size();
  return std::fclose(file.release()) == 0 && written;
}

// The picture goes to a file of its own beside the target and replaces it
// only once it is whole: a full disk leaves the last picture as it was.
bool WritePicture(const Picture& picture, bool png, const char* output, std::string* why) {
  if (!output) return WriteText(WriteSvg(picture), nullptr);
  const std::string part = PartFileBeside(output);
  errno = 0;
  const bool written = png ? WritePicturePng(picture, part.c_str()) : WriteText(WriteSvg(picture), part.c_str());
  if (!written) {
    *why = errno ? std::strerror(errno) : "the picture could not be written";
    RemovePlotFile(part.c_str());
    return false;
  }
  if (!ReplacePlotFile(part.c_str(), output, why)) {
    RemovePlotFile(part.c_str());
    return false;
  }
  return true;
}

// The first bytes of a file, for the message that says why it is no log.
std::string FileStart(const char* path) {
  StdioFile file(OpenPlotFile(path, "rb"));
  if (!file) return "";
  char head[256];
  return std::string(head, std::fread(head, 1, sizeof head, file.get()));
}

}  // namespace

std::int64_t (*PlotClock)() = UnixSecondsNow;

namespace {

// PlotDrawn when the arguments make a request, else the exit code, with
// the message said.
int ParsePlotArguments(int argc, char** argv, PlotRequest& r) {
  double& hours = r.Options.Hours;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i] ? argv[i] : "";
    if (arg == "--hours" && i + 1 < argc) {
      char* end = nullptr;
      errno = 0;
      hours = std::strtod(argv[++i], &end);
      if (end == argv[i] || *end != '\0' || errno != 0 || !(hours > 0) || hours > MostHours ||
          std::llround(hours * 3600) < 1) {
        Say("--hours takes a number of hours above 0 and up to " + std::to_string(std::llround(MostHours)) + ", not " +
            Quoted(argv[i]));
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
      r.Output = argv[++i];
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
  if (r.Output && !r.Png && !EndsWith(r.Output, ".svg")) {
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

// Reads the log's last hours into the reduction and says what was skipped; PlotDrawn
// when the log could be read, else PlotLogUnreadable with the reason said.
int ScanIntoReduction(const char* log, std::int64_t spanSeconds, Reduction* reduction) {
  LogScanCounts counts{};
  errno = 0;
  const LogScanResult result = ReduceLogFile(log, spanSeconds, PlotClock() + LogFutureSlackSeconds, reduction, &counts);
  if (result == LogScanNotFound) {
    Say(std::string("cannot open ") + log + ": " + std::strerror(errno));
    return PlotLogUnreadable;
  }
  if (result == LogScanForeignHeader) {
    Say(std::string(log) + " is not a barometer log: " + ForeignStartText(FileStart(log)));
    return PlotLogUnreadable;
  }
  if (result == LogScanReadError) {
    Say(std::string("reading ") + log + " failed part-way");
    return PlotLogUnreadable;
  }
  if (const std::string skipped = SkippedRowsText(counts, log); !skipped.empty()) Say(skipped);
  if (counts.Rows == 0) Say(std::string(log) + " has no readings; the plot is empty");
  return PlotDrawn;
}

}  // namespace

int RunPlotCommand(int argc, char** argv) {
  PlotRequest r;
  if (const int code = ParsePlotArguments(argc, argv, r); code != PlotDrawn) return code;
  return DrawPlot(r);
}

int DrawPlot(PlotRequest& r) {
  auto reduction = std::make_unique<Reduction>();
  const std::int64_t span = std::llround(r.Options.Hours * 3600);
  StartReduction(reduction.get(), span, PlotColumns);
  if (const int code = ScanIntoReduction(r.Log, span, reduction.get()); code != PlotDrawn) return code;

  if (!LocalZoneUnderstood()) Say(LocalZoneNotice());
  r.Options.ZoneName = LocalZoneName();
  const Picture picture = DrawBarograph(*reduction, r.Options);
  std::string why = "standard output is closed";
  if (!WritePicture(picture, r.Png, r.Output, &why)) {
    Say(std::string("cannot write ") + (r.Output ? r.Output : "the picture to standard output") + ": " + why);
    return PlotCannotWrite;
  }
  return PlotDrawn;
}
