#pragma once
// The barograph: log rows reduced to pixel columns as they stream past, and
// the picture made of them, as plain shapes that the SVG writer and the PNG
// painter both draw.
#include <cstdint>
#include <string>
#include <vector>

#include "log/log_reader.h"
#include "monitor/pressure_tendency.h"

// --- reduction to columns ---------------------------------------------------

// The part of a column's rows on one side of its widest gap.
struct ColumnPart {
  std::int64_t Count;
  std::int32_t MinPa, MaxPa;
  std::int64_t MinTime, MaxTime;  // when the extremes came, to draw them in order
  // Millionths of a degree: a sum of whole numbers comes out the same in any
  // order, so parts of a log reduced apart add up to the whole.
  std::int64_t SumMicroCelsius;
  double MinTemperature, MaxTemperature;
  std::int64_t MinTemperatureTime, MaxTemperatureTime;
};

struct Column {
  std::int64_t Index;        // the column's number counted from the epoch; UnusedColumn when unused
  std::int64_t GapBefore;    // seconds from the row before to this column's first row
  std::int64_t GapInside;    // the widest gap between two of its rows
  ColumnPart Before, After;  // rows before and after that gap
};

// No column has this number: columns before 1970 have negative ones.
inline constexpr std::int64_t UnusedColumn = INT64_MIN;

struct Reduction {
  std::int64_t ColumnSeconds;
  std::vector<Column> Columns;  // a ring over the newest columns
  std::int64_t Rows;
  std::int64_t FirstTime, LastTime;
  std::int32_t LastPa;
  double LastTemperature;
  // Counts of the intervals between rows by powers of two, for the log's usual pace.
  std::int64_t IntervalCounts[40];
  // The measured pressures from TendencyFrom on, for the 3-hour tendency;
  // kept only from the first of them, as most parts of a long log have none.
  PressureHistory Tendency;
  std::int64_t TendencyFrom;
  // The column of the last row, which most rows share, to spare a division.
  std::int64_t CurrentIndex;
  std::size_t CurrentSlot;
};

// `columns` pixel columns for `spanSeconds` of history; the 3-hour tendency
// from the rows dated `tendencyFrom` or later.
void StartReduction(Reduction* r, std::int64_t spanSeconds, int columns, std::int64_t tendencyFrom = INT64_MIN);
void AddToReduction(Reduction* r, const LogRow& row);
// Adds `later`, the reduction of rows that all follow r's in time, to r:
// the same as if its rows had gone into r one by one. Both have the same
// span and columns.
void MergeReduction(Reduction* r, const Reduction& later);
// Two rows further apart than this are a gap in the line.
std::int64_t GapSeconds(const Reduction& r);

// --- the picture ------------------------------------------------------------

struct Rgb {
  unsigned char R, G, B;
};

struct Point {
  double X, Y;
};

enum TextAnchor { AnchorStart, AnchorMiddle, AnchorEnd };

enum ShapeKind { ShapeRect, ShapeLine, ShapePolyline, ShapeText };

struct Shape {
  ShapeKind Type;
  const char* Role;  // what it is: "pressure", "hpa-tick", "hour-grid", ...
  Rgb Colour;
  double Width;  // stroke width; 0 fills a rectangle
  bool Dashed;
  std::vector<Point> Points;  // rectangle corners, line ends, polyline points, text anchor
  std::string Text;           // UTF-8
  double FontSize;
  bool Bold;
  TextAnchor Anchor;
};

struct Picture {
  double Width, Height;
  std::vector<Shape> Shapes;  // painted in order
};

// The plot area inside the picture, in pixels.
inline constexpr double PictureWidth = 1000, PictureHeight = 500;
inline constexpr double PlotLeft = 72, PlotRight = 878, PlotTop = 78, PlotBottom = 448;
inline constexpr int PlotColumns = 806;

// How the picture is labelled beyond the rows themselves.
struct BarographOptions {
  double Hours = 72;  // three days: a weather front's coming and going
  // With an elevation, every pressure is drawn reduced to sea level.
  bool SeaLevel = false;
  double ElevationMetres = 0;
  // The local time zone's name for the caption: "Europe/Berlin".
  std::string ZoneName;
};

// Local time for the gridlines comes from the process's time zone, which the
// caption names.
Picture DrawBarograph(const Reduction& r, const BarographOptions& options);

// --- reading a log ----------------------------------------------------------

// The rows of the log that the picture of its last `spanSeconds` draws
// (those of its columns and of the 3-hour change, counted back from the
// log's last row) into `r`, started for that span. The counts cover the
// lines from the first of those rows on. `fast` bisects a large log and
// reads it on several threads; without it the whole log is read on one,
// for the same result.
LogScanResult ReduceLogFile(const char* path, std::int64_t spanSeconds, std::int64_t notAfter, Reduction* r,
                            LogScanCounts* counts, bool fast = true, const LogReadTuning& tuning = {});
