// Any bytes as a barometer log: the reader must hand out only rows in time
// order, and the barograph drawn from them must stay inside its plot and
// come out as SVG without a stray markup character.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "barograph/barograph.h"
#include "log/log_reader.h"
#include "barograph/svg_writer.h"

namespace {

struct Sink {
  Reduction Short, Long;
  std::int64_t Rows;
  std::int64_t LastTime;
};

void Take(const LogRow& row, Sink* s) {
  if (s->Rows > 0 && row.Time < s->LastTime) std::abort();
  if (!std::isfinite(row.TemperatureC) || std::fabs(row.TemperatureC) > 3276.8) std::abort();
  // The same line must read the same way again.
  ++s->Rows;
  s->LastTime = row.Time;
  AddToReduction(&s->Short, row);
  AddToReduction(&s->Long, row);
}

void Check(const Picture& picture) {
  for (const Shape& shape : picture.Shapes) {
    for (const Point& p : shape.Points) {
      if (!std::isfinite(p.X) || !std::isfinite(p.Y)) std::abort();
    }
    if (shape.Type != ShapePolyline) continue;
    for (const Point& p : shape.Points) {
      if (p.X < PlotLeft - 1e-6 || p.X > PlotRight + 1e-6 || p.Y < PlotTop - 1e-6 || p.Y > PlotBottom + 1e-6) {
        std::abort();
      }
    }
  }
  const std::string svg = WriteSvg(picture);
  // Between the tags only text: no '<' or '&' that is not ours.
  for (std::size_t i = 0; i < svg.size(); ++i) {
    const auto c = static_cast<unsigned char>(svg[i]);
    if (c < 0x20 && c != '\n') std::abort();
    if (svg[i] == '&' && svg.compare(i, 5, "&amp;") != 0 && svg.compare(i, 4, "&lt;") != 0 &&
        svg.compare(i, 4, "&gt;") != 0 && svg.compare(i, 6, "&quot;") != 0 && svg.compare(i, 6, "&apos;") != 0) {
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TZ", "UTC0", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  static Sink sink;
  sink.Rows = 0;
  StartReduction(&sink.Short, 3600, PlotColumns);
  StartReduction(&sink.Long, 72 * 3600, PlotColumns);
  LogScanCounts counts{};
  const LogScanResult result = ScanLogBytes(
      bytes, [&](const LogRow& row) { Take(row, &sink); }, &counts);
  if (result != LogScanDone && result != LogScanForeignHeader) std::abort();
  if (counts.Rows != sink.Rows) std::abort();
  if (result == LogScanForeignHeader && counts.Rows != 0) std::abort();
  if (counts.Rows + counts.Garbage + counts.OutOfOrder + counts.PartialLastLine > static_cast<std::int64_t>(size)) {
    std::abort();
  }

  // Every line on its own too, as read and watch meet them.
  for (std::size_t start = 0; start < size;) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = size;
    LogRow row{};
    if (ParseLogRow(bytes.substr(start, end - start), &row)) {
      std::int64_t again = 0;
      if (!ParseLogTime(bytes.substr(start, 20), &again) || again != row.Time) std::abort();
    }
    start = end + 1;
  }

  BarographOptions hour, days;
  hour.Hours = 1;
  days.Hours = 72;
  days.SeaLevel = true;
  days.ElevationMetres = 300;
  Check(DrawBarograph(sink.Short, hour));
  Check(DrawBarograph(sink.Long, days));
  return 0;
}
