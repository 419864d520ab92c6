#include "cli/plot.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "cli/barograph.h"
#include "cli/log_reader.h"
#include "cli/plot_file.h"
#include "cli/plot_log_format.h"
#include "cli/plot_png.h"
#include "cli/svg_writer.h"

namespace {

constexpr double DefaultHours = 72;
// Ten years: far beyond any log, and the columns stay whole seconds apart.
constexpr double MostHours = 87600;

void Usage() {
  std::fputs("usage: usb-barometer-cli plot LOG.csv [--hours H] [-o FILE.svg|FILE.png]\n", stderr);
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

void AddRowToReduction(const LogRow& row, void* context) { AddToReduction(static_cast<Reduction*>(context), row); }

struct TendencyScan {
  TendencyRing Ring;
  std::int64_t Now;
};

void AddRowToTendency(const LogRow& row, void* context) {
  auto* scan = static_cast<TendencyScan*>(context);
  if (row.Time <= scan->Now) AddToTendencyRing(&scan->Ring, row.Time, row.PressurePa);
}

}  // namespace

int RunPlotCommand(int argc, char** argv) {
  const char* log = nullptr;
  const char* output = nullptr;
  double hours = DefaultHours;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i] ? argv[i] : "";
    if (arg == "--hours" && i + 1 < argc) {
      char* end = nullptr;
      errno = 0;
      hours = std::strtod(argv[++i], &end);
      if (end == argv[i] || *end != '\0' || errno != 0 || !(hours > 0) || hours > MostHours ||
          std::llround(hours * 3600) < 1) {
        std::fprintf(stderr, "plot: --hours takes a number of hours above 0 and up to %.0f, not \"%s\"\n",
                     MostHours, argv[i]);
        return PlotBadUsage;
      }
    } else if (arg == "-o" && i + 1 < argc) {
      output = argv[++i];
    } else if (!arg.empty() && arg[0] != '-' && !log) {
      log = argv[i];
    } else {
      std::fprintf(stderr, "plot: unexpected argument \"%s\"\n", argv[i] ? argv[i] : "");
      Usage();
      return PlotBadUsage;
    }
  }
  if (!log) {
    std::fputs("plot: which log? Name the CSV file that watch --log writes.\n", stderr);
    Usage();
    return PlotBadUsage;
  }
  const int png = output && EndsWith(output, ".png");
  if (output && !png && !EndsWith(output, ".svg")) {
    std::fprintf(stderr, "plot: the picture's name must end in .svg or .png, not \"%s\"\n", output);
    return PlotBadUsage;
  }
  if (png && !PngOutputOffered()) {
    std::fputs("plot: this build writes SVG only; name the picture FILE.svg\n", stderr);
    return PlotBadUsage;
  }

  auto reduction = std::make_unique<Reduction>();
  StartReduction(reduction.get(), std::llround(hours * 3600), PlotColumns);
  LogScanCounts counts{};
  errno = 0;
  const LogScanResult result = ScanLogFile(log, AddRowToReduction, reduction.get(), &counts);
  if (result == LogScanNotFound) {
    std::fprintf(stderr, "plot: cannot open %s: %s\n", log, std::strerror(errno));
    return PlotLogUnreadable;
  }
  if (result == LogScanForeignHeader) {
    std::fprintf(stderr, "plot: %s is not a barometer log: its first line is not\n  %s\n", log, CsvLogHeader);
    return PlotLogUnreadable;
  }
  if (result == LogScanReadError) {
    std::fprintf(stderr, "plot: reading %s failed part-way\n", log);
    return PlotLogUnreadable;
  }
  if (counts.Garbage > 0) {
    std::fprintf(stderr, "plot: skipped %lld %s of %s that %s not log rows\n", static_cast<long long>(counts.Garbage),
                 counts.Garbage == 1 ? "line" : "lines", log, counts.Garbage == 1 ? "is" : "are");
  }
  if (counts.OutOfOrder > 0) {
    std::fprintf(stderr, "plot: skipped %lld %s of %s that %s back in time\n",
                 static_cast<long long>(counts.OutOfOrder), counts.OutOfOrder == 1 ? "row" : "rows", log,
                 counts.OutOfOrder == 1 ? "goes" : "go");
  }
  if (counts.PartialLastLine) std::fprintf(stderr, "plot: ignored the unfinished last line of %s\n", log);
  if (counts.Rows == 0) std::fprintf(stderr, "plot: %s has no readings; the plot is empty\n", log);

  const Picture picture = DrawBarograph(*reduction, hours);
  const int written = png ? WritePicturePng(picture, output) : WriteText(WriteSvg(picture), output);
  if (!written) {
    std::fprintf(stderr, "plot: cannot write %s\n", output ? output : "the picture to standard output");
    return PlotCannotWrite;
  }
  return PlotDrawn;
}

LogTendency ThreeHourTendencyFromLog(const char* path, std::int64_t nowUnixSeconds) {
  if (!path) return LogTendency{0, 0.0, ""};
  auto scan = std::make_unique<TendencyScan>();
  StartTendencyRing(&scan->Ring);
  scan->Now = nowUnixSeconds;
  LogScanCounts counts{};
  if (ScanLogFile(path, AddRowToTendency, scan.get(), &counts) != LogScanDone) return LogTendency{0, 0.0, ""};
  const TendencyResult t = TendencyAt(scan->Ring, nowUnixSeconds);
  return LogTendency{t.Known, t.ChangeHpa, t.Character};
}
