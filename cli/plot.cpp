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
#include "system/system.h"
#include "log/log_file.h"
#include "log/log_reader.h"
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

bool WriteWhole(const Picture& picture, bool png, std::FILE* file) {
  if (png) return WritePicturePng(picture, file);
  const std::string svg = WriteSvg(picture);
  return std::fwrite(svg.data(), 1, svg.size(), file) == svg.size();
}

// Writes the picture into a file of its own and closes it; why from the
// failed write.
bool WriteAndClose(const Picture& picture, bool png, StdioFile file, std::string* why) {
  errno = 0;
  bool written = WriteWhole(picture, png, file.get()) && std::fflush(file.get()) == 0;
  int error = errno;
  if (std::fclose(file.release()) != 0 && written) {
    written = false;
    error = errno;
  }
  if (!written) *why = error ? WriteErrorText(error) : "the picture could not be written";
  return written;
}

// The picture goes to a file of its own beside the target and replaces it
// only once it is whole: a full disk leaves the last picture as it was. A
// FIFO, a device or standard output is written to as it stands.
bool WritePicture(const Picture& picture, bool png, const char* output, std::string* why) {
  if (!output) {
    errno = 0;
    if (WriteWhole(picture, png, stdout) && std::fflush(stdout) == 0) return true;
    if (errno) *why = WriteErrorText(errno);
    return false;
  }
  if (WrittenInPlace(output)) {
    StdioFile file(OpenInPlace(output, *why));
    return file && WriteAndClose(picture, png, std::move(file), why);
  }
  std::string part;
  StdioFile file(CreateFileBeside(output, part, *why));
  if (!file) return false;
  if (!WriteAndClose(picture, png, std::move(file), why) || !ReplacePlotFile(part.c_str(), output, why)) {
    RemovePlotFile(part.c_str());
    return false;
  }
  return true;
}

// The first bytes of a file, for the message that says why it is no log.
std::string FileStart(const char* path) {
  std::string why;
  StdioFile file(OpenLogToRead(path, why));
  if (!file) return "";
  char head[256];
  return std::string(head, std::fread(head, 1, sizeof head, file.get()));
}

}  // namespace

std::int64_t (*PlotClock)() = UnixSecondsNow;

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

// Reads the log's last hours into the reduction and says what was skipped; PlotDrawn
// when the log could be read, else PlotLogUnreadable with the reason said.
int ScanIntoReduction(const char* log, std::int64_t spanSeconds, Reduction* reduction) {
  LogScanCounts counts{};
  const LogScanResult result = ReduceLogFile(log, spanSeconds, PlotClock() + LogFutureSlackSeconds, reduction, &counts);
  if (result == LogScanNotFound) {
    // Asked again for its words: a FIFO or a device is refused as such.
    std::string why;
    StdioFile refused(OpenLogToRead(log, why));
    Say(std::string("cannot open ") + log + ": " + (refused ? std::string("it cannot be read") : why));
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
