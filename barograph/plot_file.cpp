#include "barograph/plot_file.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "barograph/png_writer.h"
#include "barograph/svg_writer.h"
#include "barograph/time_zone.h"
#include "log/log_file.h"
#include "log/log_reader.h"
#include "log/log_time.h"

namespace {

// Messages go where the caller wants them, named as the caller names itself.
void Say(const PlotRequest& r, const std::string& text) {
  if (r.Say) r.Say(text);
}

bool WriteWhole(const Picture& picture, bool png, std::FILE* file) {
  if (png) return WritePicturePng(picture, file);
  const std::string svg = WriteSvg(picture);
  return std::fwrite(svg.data(), 1, svg.size(), file) == svg.size();
}

// Writes the picture into a file of its own and closes it; failure from the
// failed write.
bool WriteAndClose(const Picture& picture, bool png, StdioFile file, Failure& failure) {
  errno = 0;
  bool written = WriteWhole(picture, png, file.get()) && std::fflush(file.get()) == 0;
  int error = errno;
  if (std::fclose(file.release()) != 0 && written) {
    written = false;
    error = errno;
  }
  if (!written) failure = error ? SystemFailure(WriteErrorText(error)) : OwnFailure("the picture could not be written");
  return written;
}

// The picture goes to a file of its own beside the target and replaces it
// only once it is whole: a full disk leaves the last picture as it was. A
// FIFO, a device or standard output is written to as it stands.
bool WritePicture(const Picture& picture, bool png, const char* output, Failure& failure) {
  if (!output) {
    errno = 0;
    if (WriteWhole(picture, png, stdout) && std::fflush(stdout) == 0) return true;
    if (errno) failure = SystemFailure(WriteErrorText(errno));
    return false;
  }
  if (WrittenInPlace(output)) {
    StdioFile file(OpenInPlace(output, failure));
    return file && WriteAndClose(picture, png, std::move(file), failure);
  }
  std::string part;
  StdioFile file(CreateFileBeside(output, part, failure));
  if (!file) return false;
  if (!WriteAndClose(picture, png, std::move(file), failure) || !ReplacePlotFile(part.c_str(), output, failure)) {
    RemovePlotFile(part.c_str());
    return false;
  }
  return true;
}

// The first bytes of a file, for the message that says why it is no log.
std::string FileStart(const char* path) {
  Failure ignored;
  StdioFile file(OpenLogToRead(path, ignored));
  if (!file) return "";
  char head[256];
  return std::string(head, std::fread(head, 1, sizeof head, file.get()));
}

// Reads the log's last hours into the reduction and says what was skipped; PlotDrawn
// when the log could be read, else PlotLogUnreadable with the reason said.
int ScanIntoReduction(const PlotRequest& r, std::int64_t spanSeconds, Reduction* reduction) {
  const char* log = r.Log;
  LogScanCounts counts{};
  const LogScanResult result = ReduceLogFile(log, spanSeconds, PlotClock() + LogFutureSlackSeconds, reduction, &counts);
  if (result == LogScanNotFound) {
    // Asked again for its words: a FIFO or a device is refused as such.
    Failure failure;
    StdioFile refused(OpenLogToRead(log, failure));
    if (refused) failure = OwnFailure("it cannot be read");
    PutInFront(failure, std::string("cannot open ") + log);
    Say(r, FailureText(failure));
    return PlotLogUnreadable;
  }
  if (result == LogScanForeignHeader) {
    Say(r, std::string(log) + " is not a barometer log: " + ForeignStartText(FileStart(log)));
    return PlotLogUnreadable;
  }
  if (result == LogScanReadError) {
    Say(r, std::string("reading ") + log + " failed part-way");
    return PlotLogUnreadable;
  }
  if (const std::string skipped = SkippedRowsText(counts, log); !skipped.empty()) Say(r, skipped);
  if (counts.Rows == 0) Say(r, std::string(log) + " has no readings; the plot is empty");
  return PlotDrawn;
}

}  // namespace

std::int64_t (*PlotClock)() = UnixSecondsNow;

int DrawPlot(PlotRequest& r) {
  auto reduction = std::make_unique<Reduction>();
  const std::int64_t span = std::llround(r.Options.Hours * 3600);
  StartReduction(reduction.get(), span, PlotColumns);
  if (const int code = ScanIntoReduction(r, span, reduction.get()); code != PlotDrawn) return code;

  if (!LocalZoneUnderstood()) Say(r, LocalZoneNotice());
  r.Options.ZoneName = LocalZoneName();
  const Picture picture = DrawBarograph(*reduction, r.Options);
  Failure failure = OwnFailure("standard output is closed");
  if (!WritePicture(picture, r.Png, r.Output, failure)) {
    PutInFront(failure, std::string("cannot write ") + (r.Output ? r.Output : "the picture to standard output"));
    Say(r, FailureText(failure));
    return PlotCannotWrite;
  }
  return PlotDrawn;
}
