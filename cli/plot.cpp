#include "cli/plot.h"

#include <cerrno>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cli/barograph.h"
#include "cli/cli_platform.h"
#include "cli/csv_log.h"
#include "cli/log_reader.h"
#include "cli/plot_file.h"
#include "cli/plot_png.h"
#include "cli/svg_writer.h"
#include "cli/time_zone.h"
#include "monitor/sea_level.h"

namespace {

constexpr double DefaultHours = 72;
// Ten years: far beyond any log, and the columns stay whole seconds apart.
constexpr double MostHours = 87600;

#if defined(__GNUC__) && !defined(_WIN32)
__attribute__((format(printf, 1, 2)))
#endif
void Say(const char* format, ...) {
  std::fputs(CLI_NAME " plot: ", stderr);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
}

void Usage() {
  std::fputs("usage: " CLI_NAME " plot LOG.csv [--hours H] [--elevation METRES] [-o " CLI_PICTURE_USAGE "]\n",
             stderr);
}

int EndsWith(std::string_view s, std::string_view end) {
  if (s.size() < end.size()) return 0;
  for (std::size_t i = 0; i < end.size(); ++i) {
    char c = s[s.size() - end.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != end[i]) return 0;
  }
  return 1;
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

int WriteText(const std::string& text, const char* path) {
  if (!path) return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
  std::unique_ptr<std::FILE, FileCloser> file(OpenPlotFile(path, "wb"));
  if (!file) return 0;
  const int written = std::fwrite(text.data(), 1, text.size(), file.get()) == text.size();
  return std::fclose(file.release()) == 0 && written;
}

// The picture goes to a file of its own beside the target and replaces it
// only once it is whole: a full disk leaves the last picture as it was.
int WritePicture(const Picture& picture, int png, const char* output, std::string* why) {
  if (!output) return WriteText(WriteSvg(picture), nullptr);
  const std::string part = PartFileBeside(output);
  errno = 0;
  const int written = png ? WritePicturePng(picture, part.c_str()) : WriteText(WriteSvg(picture), part.c_str());
  if (!written) {
    *why = errno ? std::strerror(errno) : "the picture could not be written";
    RemovePlotFile(part.c_str());
    return 0;
  }
  if (!ReplacePlotFile(part.c_str(), output, why)) {
    RemovePlotFile(part.c_str());
    return 0;
  }
  return 1;
}

// The first bytes of a file, for the message that says why it is no log.
std::string FileStart(const char* path) {
  std::unique_ptr<std::FILE, FileCloser> file(OpenPlotFile(path, "rb"));
  if (!file) return "";
  char head[256];
  return std::string(head, std::fread(head, 1, sizeof head, file.get()));
}

void AddRowToReduction(const LogRow& row, void* context) { AddToReduction(static_cast<Reduction*>(context), row); }

struct HistoryScan {
  PressureHistory* History;
  std::int64_t Now;
};

void AddRowToHistory(const LogRow& row, void* context) {
  auto* scan = static_cast<HistoryScan*>(context);
  if (row.Time <= scan->Now) AddToPressureHistory(scan->History, row.Time, row.PressurePa);
}

std::int64_t SystemClock() { return static_cast<std::int64_t>(std::time(nullptr)); }

}  // namespace

std::int64_t (*PlotClock)() = SystemClock;

int RunPlotCommand(int argc, char** argv) {
  const char* log = nullptr;
  const char* output = nullptr;
  BarographOptions options;
  options.Hours = DefaultHours;
  double& hours = options.Hours;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i] ? argv[i] : "";
    if (arg == "--hours" && i + 1 < argc) {
      char* end = nullptr;
      errno = 0;
      hours = std::strtod(argv[++i], &end);
      if (end == argv[i] || *end != '\0' || errno != 0 || !(hours > 0) || hours > MostHours ||
          std::llround(hours * 3600) < 1) {
        Say("--hours takes a number of hours above 0 and up to %.0f, not \"%s\"", MostHours, argv[i]);
        return PlotBadUsage;
      }
    } else if (arg == "--elevation" && i + 1 < argc) {
      const std::optional<double> metres = ParseElevation(argv[++i]);
      if (!metres) {
        Say("--elevation takes metres from -500 to 9000, not \"%s\"", argv[i]);
        return PlotBadUsage;
      }
      options.SeaLevel = true;
      options.ElevationMetres = *metres;
    } else if (arg == "-o" && i + 1 < argc) {
      output = argv[++i];
    } else if (!arg.empty() && arg[0] != '-' && !log) {
      log = argv[i];
    } else {
      Say("unexpected argument \"%s\"", argv[i] ? argv[i] : "");
      Usage();
      return PlotBadUsage;
    }
  }
  if (!log) {
    Say("which log? Name the CSV file that watch --log writes.");
    Usage();
    return PlotBadUsage;
  }
  const int png = output && EndsWith(output, ".png");
  if (output && !png && !EndsWith(output, ".svg")) {
    Say("the picture's name must end in %s, not \"%s\"", PngOutputOffered() ? ".svg or .png" : ".svg", output);
    return PlotBadUsage;
  }
  if (png && !PngOutputOffered()) {
    Say("this build writes SVG only; name the picture FILE.svg");
    return PlotBadUsage;
  }

  auto reduction = std::make_unique<Reduction>();
  StartReduction(reduction.get(), std::llround(hours * 3600), PlotColumns);
  LogScanCounts counts{};
  errno = 0;
  const LogScanResult result = ScanLogFile(log, AddRowToReduction, reduction.get(), &counts, PlotClock() + LogFutureSlackSeconds);
  if (result == LogScanNotFound) {
    Say("cannot open %s: %s", log, std::strerror(errno));
    return PlotLogUnreadable;
  }
  if (result == LogScanForeignHeader) {
    Say("%s is not a barometer log: %s", log, ForeignStartText(FileStart(log)).c_str());
    return PlotLogUnreadable;
  }
  if (result == LogScanReadError) {
    Say("reading %s failed part-way", log);
    return PlotLogUnreadable;
  }
  if (counts.Garbage > 0) {
    Say("skipped %lld %s of %s that %s not log rows (the first is line %lld)", static_cast<long long>(counts.Garbage),
        counts.Garbage == 1 ? "line" : "lines", log, counts.Garbage == 1 ? "is" : "are",
        static_cast<long long>(counts.FirstGarbageLine));
  }
  if (counts.OutOfOrder > 0) {
    Say("skipped %lld %s of %s out of time order", static_cast<long long>(counts.OutOfOrder),
        counts.OutOfOrder == 1 ? "row" : "rows", log);
  }
  if (counts.Future > 0) {
    Say("skipped %lld %s of %s dated in the future", static_cast<long long>(counts.Future),
        counts.Future == 1 ? "row" : "rows", log);
  }
  if (counts.PartialLastLine) Say("ignored the unfinished last line of %s", log);
  if (counts.Rows == 0) Say("%s has no readings; the plot is empty", log);
  if (!LocalZoneUnderstood()) Say("%s", LocalZoneNotice().c_str());
  options.ZoneName = LocalZoneName();
  const Picture picture = DrawBarograph(*reduction, options);
  std::string why = "standard output is closed";
  if (!WritePicture(picture, png, output, &why)) {
    Say("cannot write %s: %s", output ? output : "the picture to standard output", why.c_str());
    return PlotCannotWrite;
  }
  return PlotDrawn;
}

bool LoadPressureHistory(const char* path, std::int64_t nowUnixSeconds, PressureHistory* history) {
  StartPressureHistory(history);
  if (!path) return false;
  HistoryScan scan{history, nowUnixSeconds};
  LogScanCounts counts{};
  const std::int64_t oldest = nowUnixSeconds - TendencyHistorySeconds;
  return ScanLogFileSince(path, oldest, AddRowToHistory, &scan, &counts,
                          nowUnixSeconds + LogFutureSlackSeconds) == LogScanDone;
}

ThreeHourTendency ThreeHourTendencyFromLog(const char* path, std::int64_t nowUnixSeconds) {
  auto history = std::make_unique<PressureHistory>();
  if (!LoadPressureHistory(path, nowUnixSeconds, history.get())) return {};
  return TendencyAt(*history, nowUnixSeconds);
}
