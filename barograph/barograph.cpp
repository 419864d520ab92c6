#include "barograph/barograph.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>

#include "barograph/time_zone.h"
#include "monitor/report.h"
#include "monitor/sea_level.h"

namespace {

constexpr double StandardHpa = SeaLevelPressurePa / PascalsPerHectopascal;

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
std::int64_t FloorMod(std::int64_t a, std::int64_t b) { return a - FloorDiv(a, b) * b; }

// --- columns ----------------------------------------------------------------

int IntervalBin(std::int64_t interval) {
  int bin = 0;
  while (bin < 39 && (std::int64_t{2} << bin) <= interval) ++bin;
  return bin;
}

std::int64_t MicroCelsius(double c) { return std::llround(c * 1e6); }

double MeanTemperature(const ColumnPart& p) {
  return static_cast<double>(p.SumMicroCelsius) / 1e6 / static_cast<double>(p.Count);
}

void StartPart(ColumnPart* p, const LogRow& row) {
  p->Count = 1;
  p->MinPa = p->MaxPa = row.PressurePa;
  p->MinTime = p->MaxTime = row.Time;
  p->SumMicroCelsius = MicroCelsius(row.TemperatureC);
  p->MinTemperature = p->MaxTemperature = row.TemperatureC;
  p->MinTemperatureTime = p->MaxTemperatureTime = row.Time;
}

// `later` follows `earlier` in time; on a tie the earlier extreme stays.
ColumnPart MergeParts(const ColumnPart& earlier, const ColumnPart& later) {
  if (later.Count == 0) return earlier;
  if (earlier.Count == 0) return later;
  ColumnPart p = earlier;
  p.Count += later.Count;
  p.SumMicroCelsius += later.SumMicroCelsius;
  if (later.MinPa < p.MinPa) {
    p.MinPa = later.MinPa;
    p.MinTime = later.MinTime;
  }
  if (later.MaxPa > p.MaxPa) {
    p.MaxPa = later.MaxPa;
    p.MaxTime = later.MaxTime;
  }
  if (later.MinTemperature < p.MinTemperature) {
    p.MinTemperature = later.MinTemperature;
    p.MinTemperatureTime = later.MinTemperatureTime;
  }
  if (later.MaxTemperature > p.MaxTemperature) {
    p.MaxTemperature = later.MaxTemperature;
    p.MaxTemperatureTime = later.MaxTemperatureTime;
  }
  return p;
}

void AddToPart(ColumnPart* p, const LogRow& row) {
  if (p->Count == 0) {
    StartPart(p, row);
    return;
  }
  ++p->Count;
  p->SumMicroCelsius += MicroCelsius(row.TemperatureC);
  // Strictly beyond: of equal extremes the first one stays.
  if (row.PressurePa < p->MinPa) p->MinPa = row.PressurePa, p->MinTime = row.Time;
  if (row.PressurePa > p->MaxPa) p->MaxPa = row.PressurePa, p->MaxTime = row.Time;
  if (row.TemperatureC < p->MinTemperature) p->MinTemperature = row.TemperatureC, p->MinTemperatureTime = row.Time;
  if (row.TemperatureC > p->MaxTemperature) p->MaxTemperature = row.TemperatureC, p->MaxTemperatureTime = row.Time;
}

// A column's span between two extremes, the earlier one first.
void AddExtremes(std::vector<Point>* run, double x, double yLow, std::int64_t lowTime, double yHigh,
                 std::int64_t highTime) {
  if (yLow == yHigh) {
    run->push_back({x, yLow});
  } else if (lowTime <= highTime) {
    run->push_back({x, yLow});
    run->push_back({x, yHigh});
  } else {
    run->push_back({x, yHigh});
    run->push_back({x, yLow});
  }
}

// --- text -------------------------------------------------------------------

std::string LocalText(std::int64_t t, const char* format) {
  std::tm tm{};
  if (!LocalTime(t, &tm)) return "";
  char text[64];
  const std::size_t n = std::strftime(text, sizeof text, format, &tm);
  return std::string(text, n);
}

// Seconds east of UTC that local time is at `t`.
std::int64_t UtcOffsetAt(std::int64_t t) {
  std::tm tm{};
  if (!LocalTime(t, &tm)) return 0;
  using namespace std::chrono;
  const sys_days day{year{tm.tm_year + 1900} / month{static_cast<unsigned>(tm.tm_mon + 1)} /
                     static_cast<unsigned>(tm.tm_mday)};
  const std::int64_t local = day.time_since_epoch().count() * 86400 + tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
  return local - t;
}

// "UTC+01:00", or "+01" in short.
std::string OffsetText(std::int64_t offset, bool shortForm) {
  const char sign = offset < 0 ? '-' : '+';
  const std::int64_t size = offset < 0 ? -offset : offset;
  char text[32];
  const int hours = static_cast<int>(size / 3600), minutes = static_cast<int>(size % 3600 / 60);
  if (shortForm && minutes == 0) {
    std::snprintf(text, sizeof text, "%c%02d", sign, hours);
  } else {
    std::snprintf(text, sizeof text, "%s%c%02d:%02d", shortForm ? "" : "UTC", sign, hours, minutes);
  }
  return text;
}

// A local time that the clock shows twice, on the night it goes back.
bool RepeatedLocalTime(std::int64_t t) {
  const std::int64_t local = t + UtcOffsetAt(t);
  for (std::int64_t u = t - 2 * 3600; u <= t + 2 * 3600; u += 900) {
    if (u != t && u + UtcOffsetAt(u) == local) return true;
  }
  return false;
}

// --- shapes -----------------------------------------------------------------

constexpr Rgb White{255, 255, 255}, Frame{110, 110, 110}, HourGrid{226, 226, 226}, DayGrid{175, 175, 175},
    Ink{40, 40, 40}, Muted{110, 110, 110}, PressureInk{24, 70, 160}, TemperatureInk{205, 90, 40},
    StandardInk{60, 150, 90};

void AddRect(Picture* p, const char* role, Rgb colour, double x0, double y0, double x1, double y1, double stroke) {
  Shape s{};
  s.Type = ShapeRect;
  s.Role = role;
  s.Colour = colour;
  s.Width = stroke;
  s.Points = {{x0, y0}, {x1, y1}};
  p->Shapes.push_back(std::move(s));
}

void AddLine(Picture* p, const char* role, Rgb colour, double width, bool dashed, Point a, Point b) {
  Shape s{};
  s.Type = ShapeLine;
  s.Role = role;
  s.Colour = colour;
  s.Width = width;
  s.Dashed = dashed;
  s.Points = {a, b};
  p->Shapes.push_back(std::move(s));
}

void AddText(Picture* p, const char* role, Rgb colour, double size, bool bold, TextAnchor anchor, Point at,
             std::string text) {
  Shape s{};
  s.Type = ShapeText;
  s.Role = role;
  s.Colour = colour;
  s.FontSize = size;
  s.Bold = bold;
  s.Anchor = anchor;
  s.Points = {at};
  s.Text = std::move(text);
  p->Shapes.push_back(std::move(s));
}

// A lone point is drawn as a dot this wide, kept clear of the frame.
constexpr double DotWidth = 5;

void AddPolyline(Picture* p, const char* role, Rgb colour, double width, std::vector<Point> points) {
  if (points.empty()) return;
  // A lone reading still shows: a zero-length stroke with round caps is a
  // dot, wide enough to see, and moved inside the frame when it would sit
  // under it (the newest column touches the right edge).
  if (points.size() == 1) {
    width = std::max(width, DotWidth);
    Point& dot = points.front();
    dot.X = std::clamp(dot.X, PlotLeft + width, PlotRight - width);
    dot.Y = std::clamp(dot.Y, PlotTop + width, PlotBottom - width);
    points.push_back(dot);
  }
  Shape s{};
  s.Type = ShapePolyline;
  s.Role = role;
  s.Colour = colour;
  s.Width = width;
  s.Points = std::move(points);
  p->Shapes.push_back(std::move(s));
}

// A tick step of 1, 2 or 5 times a power of ten giving at most `most` steps.
double NiceStep(double span, int most) {
  const double raw = std::max(span / most, 1e-9);
  const double decade = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0, 10.0}) {
    if (m * decade >= raw * (1 - 1e-9)) return m * decade;
  }
  return 10 * decade;
}

int StepDecimals(double step) { return step >= 1 ? 0 : step >= 0.1 ? 1 : 2; }

struct Scale {
  double Low, High;  // the values at the bottom and the top of the plot
  double Y(double v) const { return PlotBottom - (v - Low) / (High - Low) * (PlotBottom - PlotTop); }
};

// A range of at least `minimumSpan` around the data, widened to whole ticks.
Scale NiceScale(double low, double high, double minimumSpan, int ticks, double* step) {
  if (high - low < minimumSpan) {
    const double middle = (low + high) / 2;
    low = middle - minimumSpan / 2;
    high = middle + minimumSpan / 2;
  }
  const double margin = (high - low) * 0.04;
  low -= margin;
  high += margin;
  *step = NiceStep(high - low, ticks);
  return Scale{std::floor(low / *step) * *step, std::ceil(high / *step) * *step};
}

struct Piece {
  const Column* From;
  ColumnPart Part;
  bool BreakBefore;
};

}  // namespace

// --- reduction --------------------------------------------------------------

void StartReduction(Reduction* r, std::int64_t spanSeconds, int columns, std::int64_t tendencyFrom) {
  r->ColumnSeconds = std::max<std::int64_t>(1, (spanSeconds + columns - 1) / columns);
  // One more than the plot's columns: the oldest may be cut by the start.
  r->Columns.assign(static_cast<std::size_t>(columns) + 1, Column{UnusedColumn, 0, 0, {}, {}});
  r->Rows = 0;
  r->FirstTime = r->LastTime = 0;
  r->LastPa = 0;
  r->LastTemperature = 0;
  std::fill(std::begin(r->IntervalCounts), std::end(r->IntervalCounts), 0);
  r->Tendency = PressureHistory{{}, INT64_MIN};
  r->TendencyFrom = tendencyFrom;
  r->CurrentIndex = UnusedColumn;
  r->CurrentSlot = 0;
}

void AddToReduction(Reduction* r, const LogRow& row) {
  // Rows arrive in time order; nothing comes before the first one.
  const std::int64_t interval = r->Rows > 0 ? row.Time - r->LastTime : INT64_MAX;
  if (r->Rows > 0 && interval > 0) ++r->IntervalCounts[IntervalBin(interval)];
  const std::int64_t w = r->ColumnSeconds;
  if (r->CurrentIndex == UnusedColumn || row.Time < r->CurrentIndex * w || row.Time >= (r->CurrentIndex + 1) * w) {
    r->CurrentIndex = FloorDiv(row.Time, w);
    r->CurrentSlot = static_cast<std::size_t>(FloorMod(r->CurrentIndex, static_cast<std::int64_t>(r->Columns.size())));
  }
  const std::int64_t index = r->CurrentIndex;
  Column& c = r->Columns[r->CurrentSlot];
  if (c.Index != index) {
    c.Index = index;
    c.GapBefore = interval;
    c.GapInside = 0;
    StartPart(&c.Before, row);
    c.After = ColumnPart{};
  } else if (interval > c.GapInside) {
    c.Before = MergeParts(c.Before, c.After);
    c.After = ColumnPart{};
    StartPart(&c.After, row);
    c.GapInside = interval;
  } else {
    AddToPart(&c.After, row);
  }
  if (row.Time >= r->TendencyFrom) {
    if (r->Tendency.Slots.empty()) StartPressureHistory(&r->Tendency);
    AddToPressureHistory(&r->Tendency, row.Time, row.PressurePa);
  }
  if (r->Rows == 0) r->FirstTime = row.Time;
  ++r->Rows;
  r->LastTime = row.Time;
  r->LastPa = row.PressurePa;
  r->LastTemperature = row.TemperatureC;
}

namespace {

// One column holding the rows of `c` and then those of `later`, `junction`
// seconds after them: split, as AddToReduction splits, at the first of its
// widest gaps.
Column MergeColumns(const Column& c, const Column& later, std::int64_t junction) {
  Column m = c;
  const ColumnPart all = MergeParts(c.Before, c.After), laterAll = MergeParts(later.Before, later.After);
  if (c.GapInside >= junction && c.GapInside >= later.GapInside) {
    m.After = MergeParts(c.After, laterAll);
  } else if (junction >= later.GapInside) {
    m.GapInside = junction;
    m.Before = all;
    m.After = laterAll;
  } else {
    m.GapInside = later.GapInside;
    m.Before = MergeParts(all, later.Before);
    m.After = later.After;
  }
  return m;
}

}  // namespace

void MergeReduction(Reduction* r, const Reduction& later) {
  if (later.Rows == 0) return;
  if (r->Rows == 0) {
    *r = later;
    return;
  }
  const std::int64_t junction = later.FirstTime - r->LastTime;
  const std::int64_t firstColumn = FloorDiv(later.FirstTime, r->ColumnSeconds);
  if (junction > 0) ++r->IntervalCounts[IntervalBin(junction)];
  for (int bin = 0; bin < 40; ++bin) r->IntervalCounts[bin] += later.IntervalCounts[bin];
  const auto ring = static_cast<std::int64_t>(r->Columns.size());
  for (const Column& from : later.Columns) {
    if (from.Index == UnusedColumn) continue;
    Column& c = r->Columns[static_cast<std::size_t>(FloorMod(from.Index, ring))];
    if (c.Index == from.Index) {
      c = MergeColumns(c, from, junction);
    } else if (c.Index == UnusedColumn || c.Index < from.Index) {
      c = from;
      // The first of the later rows follows the last of r's.
      if (from.Index == firstColumn) c.GapBefore = junction;
    }
  }
  if (r->Tendency.Slots.empty()) {
    r->Tendency = later.Tendency;
  } else {
    MergePressureHistory(&r->Tendency, later.Tendency);
  }
  r->CurrentIndex = later.CurrentIndex;
  r->CurrentSlot = later.CurrentSlot;
  r->Rows += later.Rows;
  r->LastTime = later.LastTime;
  r->LastPa = later.LastPa;
  r->LastTemperature = later.LastTemperature;
}

std::int64_t GapSeconds(const Reduction& r) {
  std::int64_t total = 0;
  for (std::int64_t n : r.IntervalCounts) total += n;
  std::int64_t seen = 0;
  int median = 0;
  for (; median < 39; ++median) {
    seen += r.IntervalCounts[median];
    if (2 * seen >= total) break;
  }
  // Four times the usual pace, measured as the top of its power-of-two band;
  // a row a second still allows a few missed reads.
  const std::int64_t usual = std::int64_t{2} << median;
  return std::max<std::int64_t>(10, 4 * usual);
}

// --- picture ----------------------------------------------------------------

namespace {

// Pascals as drawn: measured, or reduced to sea level.
double ShownPa(const BarographOptions& options, double pa) {
  return options.SeaLevel ? SeaLevelPressure(pa, options.ElevationMetres) : pa;
}

// What every layer is drawn against: the columns of the period, the pieces
// of line in them and the two scales.
struct Layout {
  std::int64_t First, Last, ColumnSeconds;
  double Count, StartTime, PeriodSeconds;
  std::vector<Piece> Pieces;
  // The temperature is a thin line of column means, which also hides the
  // flicker between two tenths; columns longer than an hour would average
  // the day away, so there it spans each column's extremes like the pressure.
  bool MeanTemperature;
  double LowPa, HighPa;  // as drawn
  bool ShowStandard;
  Scale Hpa, Temperature;
  double HpaStep, TemperatureStep;

  double XOfColumn(std::int64_t index) const {
    return PlotLeft + (static_cast<double>(index - First) + 0.5) * (PlotRight - PlotLeft) / Count;
  }
  double XOfTime(std::int64_t t) const {
    return PlotLeft + (static_cast<double>(t) - StartTime) / PeriodSeconds * (PlotRight - PlotLeft);
  }
};

Layout LayOut(const Reduction& r, const BarographOptions& options) {
  Layout l{};
  // The columns of the period, oldest first.
  const std::int64_t w = r.ColumnSeconds;
  const std::int64_t span = static_cast<std::int64_t>(std::llround(options.Hours * 3600));
  l.ColumnSeconds = w;
  l.Last = FloorDiv(r.LastTime, w);
  const auto ring = static_cast<std::int64_t>(r.Columns.size());
  l.First = std::max(FloorDiv(r.LastTime - span, w), l.Last - ring + 1);
  l.Count = static_cast<double>(l.Last - l.First + 1);
  l.StartTime = static_cast<double>(l.First) * static_cast<double>(w);
  l.PeriodSeconds = l.Count * static_cast<double>(w);

  const std::int64_t gap = GapSeconds(r);
  for (std::int64_t i = l.First; i <= l.Last; ++i) {
    const Column& c = r.Columns[static_cast<std::size_t>(FloorMod(i, ring))];
    if (c.Index != i) continue;
    const bool breakBefore = c.GapBefore > gap || i == l.First;
    if (c.GapInside > gap) {
      l.Pieces.push_back({&c, c.Before, breakBefore});
      l.Pieces.push_back({&c, c.After, true});
    } else {
      l.Pieces.push_back({&c, MergeParts(c.Before, c.After), breakBefore});
    }
  }

  std::int32_t minPa = INT32_MAX, maxPa = INT32_MIN;
  double minT = HUGE_VAL, maxT = -HUGE_VAL;
  l.MeanTemperature = w <= 3600;
  for (const Piece& piece : l.Pieces) {
    minPa = std::min(minPa, piece.Part.MinPa);
    maxPa = std::max(maxPa, piece.Part.MaxPa);
    const double mean = MeanTemperature(piece.Part);
    minT = std::min(minT, l.MeanTemperature ? mean : piece.Part.MinTemperature);
    maxT = std::max(maxT, l.MeanTemperature ? mean : piece.Part.MaxTemperature);
  }

  // Pressure: at least 8 hPa tall, so sensor noise does not look like weather;
  // the standard atmosphere joins the range when the data comes near it.
  l.LowPa = ShownPa(options, minPa);
  l.HighPa = ShownPa(options, maxPa);
  double lowHpa = l.LowPa / PascalsPerHectopascal, highHpa = l.HighPa / PascalsPerHectopascal;
  l.ShowStandard = lowHpa - 10 <= StandardHpa && StandardHpa <= highHpa + 10;
  if (l.ShowStandard) {
    lowHpa = std::min(lowHpa, StandardHpa);
    highHpa = std::max(highHpa, StandardHpa);
  }
  l.HpaStep = 1;
  l.Hpa = NiceScale(lowHpa, highHpa, 8, 8, &l.HpaStep);
  l.TemperatureStep = 1;
  l.Temperature = NiceScale(minT, maxT, 6, 8, &l.TemperatureStep);
  return l;
}

// Gridlines on local hours and days, with their labels.
void DrawTimeGrid(Picture* p, const Layout& l) {
  const double pixelsPerHour = (PlotRight - PlotLeft) / (l.PeriodSeconds / 3600);
  int hourLines = 0, hourLabels = 0;
  for (int step : {1, 2, 3, 6, 12}) {
    if (!hourLines && step * pixelsPerHour >= 24) hourLines = step;
    if (!hourLabels && hourLines && step % hourLines == 0 && step * pixelsPerHour >= 42) hourLabels = step;
  }
  const double pixelsPerDay = 24 * pixelsPerHour;
  // Day lines; when they would crowd, month lines; when those would, year lines.
  const bool dayLines = pixelsPerDay >= 5, monthLines = pixelsPerDay * 30 >= 12;
  const std::int64_t startSeconds = l.First * l.ColumnSeconds, endSeconds = (l.Last + 1) * l.ColumnSeconds;
  std::vector<std::int64_t> midnights;
  for (std::int64_t t = FloorDiv(startSeconds + 899, 900) * 900; t < endSeconds; t += 900) {
    std::tm tm{};
    if (!LocalTime(t, &tm) || tm.tm_min != 0 || tm.tm_sec != 0) continue;
    const double x = l.XOfTime(t);
    if (tm.tm_hour == 0 && (dayLines || (tm.tm_mday == 1 && (monthLines || tm.tm_mon == 0)))) {
      midnights.push_back(t);
      AddLine(p, "day-grid", DayGrid, 1, 0, {x, PlotTop}, {x, PlotBottom});
    } else if (hourLines && tm.tm_hour % hourLines == 0) {
      AddLine(p, "hour-grid", HourGrid, 1, 0, {x, PlotTop}, {x, PlotBottom});
    }
    if (hourLabels && tm.tm_hour % hourLabels == 0) {
      // The hour the clock shows twice carries its offset, so the two can be told apart.
      std::string label = LocalText(t, "%H:%M");
      if (RepeatedLocalTime(t)) label += OffsetText(UtcOffsetAt(t), true);
      AddText(p, "hour-label", Muted, 11, 0, AnchorMiddle, {x, PlotBottom + 15}, label);
    }
  }
  // Day names under the hours, in the middle of each day's stretch.
  const char* dayFormat = pixelsPerDay >= 80 ? "%a %d %b" : pixelsPerDay >= 22 ? "%d" : nullptr;
  for (std::size_t i = 0; i < midnights.size(); ++i) {
    if (!dayFormat) {
      // Months, or over many years only the years.
      std::tm tm{};
      LocalTime(midnights[i], &tm);
      const bool months = pixelsPerDay * 30 >= 45;
      if (!months && tm.tm_mon != 0) continue;
      AddText(p, "day-label", Ink, 12, 0, AnchorStart, {l.XOfTime(midnights[i]) + 3, PlotBottom + 32},
              LocalText(midnights[i], !months                    ? "%Y"
                                      : tm.tm_mon == 0 || i == 0 ? "%b %Y"
                                                                 : "%b"));
      continue;
    }
    const double from = l.XOfTime(midnights[i]);
    const double to = i + 1 < midnights.size() ? l.XOfTime(midnights[i + 1]) : std::min(PlotRight, from + pixelsPerDay);
    if (to - from < pixelsPerDay * 0.6) continue;  // too little of the day to name it
    AddText(p, "day-label", Ink, 12, 0, AnchorMiddle, {(from + to) / 2, PlotBottom + 32},
            LocalText(midnights[i], dayFormat));
  }
}

// Pressure ticks: hPa on the left, mmHg on the right; the temperature beside
// them; the axes' titles and the standard atmosphere.
void DrawAxes(Picture* p, const Layout& l, const BarographOptions& options) {
  for (double v = l.Hpa.Low; v <= l.Hpa.High + l.HpaStep / 2; v += l.HpaStep) {
    const double y = l.Hpa.Y(v);
    AddLine(p, "hpa-grid", HourGrid, 1, 0, {PlotLeft, y}, {PlotRight, y});
    AddText(p, "hpa-tick", Ink, 11, 0, AnchorEnd, {PlotLeft - 6, y + 4}, FixedText(v, StepDecimals(l.HpaStep)));
  }
  const double mmhgPerHpa = MmHgPerPascal * PascalsPerHectopascal;
  const double mmhgStep = NiceStep((l.Hpa.High - l.Hpa.Low) * mmhgPerHpa, 8);
  for (double v = std::ceil(l.Hpa.Low * mmhgPerHpa / mmhgStep) * mmhgStep; v <= l.Hpa.High * mmhgPerHpa + 1e-9;
       v += mmhgStep) {
    const double y = l.Hpa.Y(v / mmhgPerHpa);
    AddLine(p, "mmhg-mark", Frame, 1, 0, {PlotRight, y}, {PlotRight + 4, y});
    AddText(p, "mmhg-tick", Ink, 11, 0, AnchorStart, {PlotRight + 7, y + 4}, FixedText(v, StepDecimals(mmhgStep)));
  }
  for (double v = l.Temperature.Low; v <= l.Temperature.High + l.TemperatureStep / 2; v += l.TemperatureStep) {
    const double y = l.Temperature.Y(v);
    AddText(p, "temperature-tick", TemperatureInk, 11, 0, AnchorEnd, {PictureWidth - 14, y + 4},
            FixedText(v, StepDecimals(l.TemperatureStep)));
  }
  if (options.SeaLevel) {
    const double e = options.ElevationMetres;
    AddText(p, "axis-title", Ink, 11, 1, AnchorStart, {8, PlotTop - 8},
            "hPa at sea level (from " + FixedText(e, e == std::floor(e) ? 0 : 1) + " m)");
  } else {
    AddText(p, "axis-title", Ink, 11, 1, AnchorEnd, {PlotLeft - 6, PlotTop - 8}, "hPa");
  }
  AddText(p, "axis-title", Ink, 11, 1, AnchorStart, {PlotRight + 7, PlotTop - 8}, "mmHg");
  AddText(p, "axis-title", TemperatureInk, 11, 1, AnchorEnd, {PictureWidth - 14, PlotTop - 8}, "\u00b0C");

  if (l.ShowStandard) {
    const double y = l.Hpa.Y(StandardHpa);
    AddLine(p, "standard", StandardInk, 1, 1, {PlotLeft, y}, {PlotRight, y});
    AddText(p, "standard-label", StandardInk, 10, 0, AnchorStart, {PlotLeft + 4, y - 4},
            FixedText(StandardHpa, 2) + " hPa");
  }
}

// The lines: each column from one extreme to the other in the order they
// came, broken wherever the log has a gap.
void DrawLines(Picture* p, const Layout& l, const BarographOptions& options) {
  std::vector<Point> run, temperatureRun;
  auto flush = [&] {
    AddPolyline(p, "temperature", TemperatureInk, 1, std::move(temperatureRun));
    AddPolyline(p, "pressure", PressureInk, 1.6, std::move(run));
    run.clear();
    temperatureRun.clear();
  };
  for (const Piece& piece : l.Pieces) {
    if (piece.BreakBefore) flush();
    const double x = l.XOfColumn(piece.From->Index);
    const ColumnPart& part = piece.Part;
    AddExtremes(&run, x, l.Hpa.Y(ShownPa(options, part.MinPa) / PascalsPerHectopascal), part.MinTime,
                l.Hpa.Y(ShownPa(options, part.MaxPa) / PascalsPerHectopascal), part.MaxTime);
    if (l.MeanTemperature) {
      temperatureRun.push_back({x, l.Temperature.Y(MeanTemperature(part))});
    } else {
      AddExtremes(&temperatureRun, x, l.Temperature.Y(part.MinTemperature), part.MinTemperatureTime,
                  l.Temperature.Y(part.MaxTemperature), part.MaxTemperatureTime);
    }
  }
  flush();
}

// The caption: now, the 3-hour change, the extremes, and whose time it is;
// the legend.
void DrawCaption(Picture* p, const Layout& l, const Reduction& r, const BarographOptions& options,
                 const std::string& period) {
  const ThreeHourTendency tendency = TendencyAt(r.Tendency, r.LastTime);
  const double lastPa = ShownPa(options, r.LastPa);
  std::string now = FixedText(lastPa / PascalsPerHectopascal, 1) + " hPa   " + FixedText(lastPa * MmHgPerPascal, 1) +
                    " mmHg   " + FixedText(r.LastTemperature, 1) + " \u00b0C";
  AddText(p, "caption-now", Ink, 18, 1, AnchorStart, {PlotLeft, 28}, now);
  std::string zone = options.ZoneName.empty() ? "" : options.ZoneName + ", ";
  zone += OffsetText(UtcOffsetAt(r.LastTime), false);
  AddText(p, "caption-time", Muted, 12, 0, AnchorEnd, {PictureWidth - 14, 28},
          "Barograph, last " + period + " h, to " + LocalText(r.LastTime, "%a %d %b %H:%M") + " (" + zone + ")");
  std::string change = tendency.Known ? "3-hour change " + TendencyChangeText(tendency) : "3-hour change not known";
  change += "   \u00b7   min " + FixedText(l.LowPa / PascalsPerHectopascal, 1) + " hPa, max " +
            FixedText(l.HighPa / PascalsPerHectopascal, 1) + " hPa";
  AddText(p, "caption-change", Ink, 13, 0, AnchorStart, {PlotLeft, 50}, change);
  const double legend = PlotRight - 150;
  AddLine(p, "legend", PressureInk, 2, 0, {legend, 46}, {legend + 18, 46});
  AddText(p, "legend", Muted, 12, 0, AnchorStart, {legend + 23, 50}, "pressure");
  AddLine(p, "legend", TemperatureInk, 1, 0, {legend + 88, 46}, {legend + 106, 46});
  AddText(p, "legend", Muted, 12, 0, AnchorStart, {legend + 111, 50}, "temperature");
}

}  // namespace

Picture DrawBarograph(const Reduction& r, const BarographOptions& options) {
  Picture p{PictureWidth, PictureHeight, {}};
  AddRect(&p, "background", White, 0, 0, PictureWidth, PictureHeight, 0);
  // The period as it was given: 0.25 h stays 0.25 h.
  char periodText[32];
  const auto periodEnd = std::to_chars(periodText, periodText + sizeof periodText, options.Hours).ptr;
  const std::string period(periodText, periodEnd);
  if (r.Rows == 0) {
    AddRect(&p, "frame", Frame, PlotLeft, PlotTop, PlotRight, PlotBottom, 1);
    AddText(&p, "title", Ink, 17, 1, AnchorStart, {PlotLeft, 30}, "Barograph");
    AddText(&p, "empty", Muted, 18, 0, AnchorMiddle, {(PlotLeft + PlotRight) / 2, (PlotTop + PlotBottom) / 2},
            "No readings in the log");
    return p;
  }
  const Layout layout = LayOut(r, options);
  DrawTimeGrid(&p, layout);
  DrawAxes(&p, layout, options);
  DrawLines(&p, layout, options);
  AddRect(&p, "frame", Frame, PlotLeft, PlotTop, PlotRight, PlotBottom, 1);
  DrawCaption(&p, layout, r, options, period);
  return p;
}

LogScanResult ReduceLogFile(const char* path, std::int64_t spanSeconds, std::int64_t notAfter, Reduction* r,
                            LogScanCounts* counts, bool fast, const LogReadTuning& tuning) {
  // The first column of the picture and the start of the 3-hour change,
  // counted back from the last row; that row comes last or the log is out of
  // order and read in full, so the picture never starts later than this.
  std::int64_t from = INT64_MIN, tendencyFrom = INT64_MIN, last = 0;
  if (LastLogRowTime(path, notAfter, &last)) {
    tendencyFrom = last - TendencyHistorySeconds;
    from = std::min(FloorDiv(last - spanSeconds, r->ColumnSeconds) * r->ColumnSeconds, tendencyFrom);
  }
  const int columns = static_cast<int>(r->Columns.size()) - 1;
  r->TendencyFrom = tendencyFrom;
  if (!fast) {
    return ScanLogFileFrom(
        path, from, [&](const LogRow& row) { AddToReduction(r, row); }, counts, notAfter);
  }
  std::vector<std::unique_ptr<Reduction>> parts;
  const auto sinks = [&](int count) {
    parts.clear();
    StartReduction(r, spanSeconds, columns, tendencyFrom);
    std::vector<LogRowSink> taken;
    if (count == 1) {
      taken.push_back([r](const LogRow& row) { AddToReduction(r, row); });
      return taken;
    }
    for (int k = 0; k < count; ++k) {
      parts.push_back(std::make_unique<Reduction>());
      StartReduction(parts.back().get(), spanSeconds, columns, tendencyFrom);
      taken.push_back([part = parts.back().get()](const LogRow& row) { AddToReduction(part, row); });
    }
    return taken;
  };
  const LogScanResult result = ReadLogFileFrom(path, from, sinks, counts, notAfter, tuning);
  for (const auto& part : parts) MergeReduction(r, *part);
  return result;
}
