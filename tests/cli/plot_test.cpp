#include "cli/plot.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
// The tests have a picture called far.
#undef far
#undef near
#else
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "barograph/barograph.h"
#include "cli/cli_platform.h"
#include "log/log_file.h"
#include "barograph/png_writer.h"
#include "tests/cli/plot_run.h"
#include "tests/log/log_test_support.h"

using namespace plot_test;

namespace {

constexpr std::int64_t H = 3600;

class PlotTest : public ::testing::Test {
 protected:
  void SetUp() override { SetTimeZone("UTC0"); }
  TempDir dir;
};

// A row a minute from 00:00 to 03:00 UTC, rising 3 Pa a minute, with the
// twenty minutes after 01:00 missing.
std::string ShortLog() {
  std::string log = Header;
  for (int minute = 0; minute <= 180; ++minute) {
    if (minute > 60 && minute < 80) continue;
    log += Row(Dec21 + minute * 60, 100000 + 3 * minute, 200 + minute % 10);
  }
  return log;
}

TEST_F(PlotTest, PointsOfAShortLogReadBackThroughTheAxes) {
  const std::string svg = PlotSvg(dir, ShortLog(), "3");
  const Axis hpa = HpaAxis(svg), time = TimeAxis(svg, Dec21);
  const auto paths = Paths(svg, "pressure");
  ASSERT_EQ(paths.size(), 2u) << "the gap after 01:00 breaks the line";
  const struct { int first, last; } runs[] = {{0, 60}, {80, 180}};
  for (int r = 0; r < 2; ++r) {
    // Each row has a column of its own, so each is one point.
    ASSERT_EQ(paths[r].size(), static_cast<std::size_t>(runs[r].last - runs[r].first + 1)) << "line " << r;
    for (int minute = runs[r].first; minute <= runs[r].last; ++minute) {
      const XY p = paths[r][minute - runs[r].first];
      // A column is 14 s wide: 3 hours over 806 columns.
      EXPECT_NEAR(time.At(p.X), static_cast<double>(Dec21 + minute * 60), 7.5) << "minute " << minute;
      EXPECT_NEAR(hpa.At(p.Y), (100000 + 3 * minute) / 100.0, 0.002) << "minute " << minute;
    }
  }
  const auto temperature = Paths(svg, "temperature");
  ASSERT_EQ(temperature.size(), 2u);
  EXPECT_EQ(temperature[0].size(), 61u);
  EXPECT_EQ(temperature[1].size(), 101u);
}

TEST_F(PlotTest, CaptionGivesNowTheChangeAndTheExtremes) {
  const std::string svg = PlotSvg(dir, ShortLog(), "3");
  // Last row: 100540 Pa (754.1 mmHg), 20.0 degrees; the minute up to now
  // holds only that row, three hours before was 100000 Pa: +5.4 hPa, and
  // 1.5 hours before, half way (100270 Pa), a steady rise (code 2).
  const auto now = Texts(svg, "caption-now"), change = Texts(svg, "caption-change");
  ASSERT_EQ(now.size(), 1u);
  ASSERT_EQ(change.size(), 1u);
  EXPECT_EQ(now[0].Text,
            "1005.4 hPa   754.1 mmHg   20.0 \xc2\xb0"
            "C");
  EXPECT_EQ(change[0].Text, "3-hour change +5.4 hPa, rising quickly (2)   \xc2\xb7   min 1000.0 hPa, max 1005.4 hPa");
  EXPECT_NE(svg.find("Barograph, last 3 h, to Mon 21 Dec 03:00 ("), std::string::npos);
  // 1013.25 hPa is near enough to be drawn.
  EXPECT_EQ(Elements(svg, "line", "standard").size(), 1u);

  const std::string far = PlotSvg(dir, Header + Row(Dec21, 95000) + Row(Dec21 + 60, 95010), "1");
  EXPECT_TRUE(Elements(far, "line", "standard").empty());
  EXPECT_NE(far.find("3-hour change not known"), std::string::npos);
}

TEST_F(PlotTest, GridlinesFollowLocalTime) {
  // Two days a minute apart, ending 2026-12-21T22:30Z, which is 01:30 on the
  // 22nd in Moscow (UTC+3, no summer time).
  std::string log = Header;
  for (std::int64_t t = Dec21 - 26 * H; t <= Dec21 + 22 * H + 1800; t += 60) log += Row(t, 100000);
  const struct {
    const char* tz;
    const char* last;
    std::int64_t firstLabelDay;  // the local midnight before the first hour label, in UTC
    std::int64_t midnights[2];   // the local midnights in the period, in UTC
  } zones[] = {
      {"UTC0", "to Mon 21 Dec 22:30", Dec21 - 24 * H, {Dec21 - 24 * H, Dec21}},
      {"MSK-3", "to Tue 22 Dec 01:30", Dec21 - 27 * H, {Dec21 - 3 * H, Dec21 + 21 * H}},
  };
  for (const auto& z : zones) {
    SetTimeZone(z.tz);
    const std::string svg = PlotSvg(dir, log, "48");
    EXPECT_NE(svg.find(z.last), std::string::npos) << z.tz;
    const Axis time = TimeAxis(svg, z.firstLabelDay);
    const std::vector<double> days = LineXs(svg, "day-grid");
    ASSERT_EQ(days.size(), 2u) << z.tz;
    EXPECT_NEAR(time.At(days[0]), static_cast<double>(z.midnights[0]), 1) << z.tz;
    EXPECT_NEAR(time.At(days[1]), static_cast<double>(z.midnights[1]), 1) << z.tz;
    // Every labelled hour sits on a gridline, midnight on a day line.
    for (const SvgText& label : Texts(svg, "hour-label")) {
      const auto& lines = label.Text == "00:00" ? days : LineXs(svg, "hour-grid");
      EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](double x) { return std::abs(x - label.X) < 0.01; }))
          << z.tz << " " << label.Text;
    }
  }
}

TEST_F(PlotTest, TheCaptionNamesTheZoneAndTheRepeatedHourItsOffset) {
  // Zones the C library reads from its own text, on every platform.
  std::string winter = Header;
  for (std::int64_t t = Dec21; t <= Dec21 + 3 * H; t += 60) winter += Row(t, 100000);
  SetTimeZone("MSK-3");
  EXPECT_NE(PlotSvg(dir, winter, "3").find("to Mon 21 Dec 06:00 (MSK-3, UTC+03:00)"), std::string::npos);
  SetTimeZone("IST-5:30");
  EXPECT_NE(PlotSvg(dir, winter, "3").find("to Mon 21 Dec 08:30 (IST-5:30, UTC+05:30)"), std::string::npos);
  SetTimeZone("UTC0");
  const PlotRun quiet = RunPlot({dir.File("w.csv", winter), "-o", dir.Path("w.svg")});
  EXPECT_EQ(quiet.Messages, "");
#ifndef _WIN32
  // The night the clocks go back in Berlin, 2026-10-25: 03:00 summer time
  // (01:00 UTC) becomes 02:00 winter time, so 02:00 comes twice. Windows
  // takes its rules from its own zone, not from TZ.
  const std::int64_t oct24evening = 1792872000;  // date -u -d 2026-10-24T20:00:00Z +%s
  std::string night = Header;
  for (std::int64_t t = oct24evening; t <= oct24evening + 10 * H; t += 60) night += Row(t, 100000);
  SetTimeZone("Europe/Berlin");
  const std::string svg = PlotSvg(dir, night, "10");
  EXPECT_NE(svg.find("to Sun 25 Oct 07:00 (Europe/Berlin, UTC+01:00)"), std::string::npos);
  std::vector<std::string> labels;
  for (const SvgText& label : Texts(svg, "hour-label")) labels.push_back(label.Text);
  const std::vector<std::string> expected = {"23:00", "00:00", "01:00", "02:00+02", "02:00+01",
                                             "03:00", "04:00", "05:00", "06:00",    "07:00"};
  EXPECT_TRUE(std::search(labels.begin(), labels.end(), expected.begin(), expected.end()) != labels.end())
      << ::testing::PrintToString(labels);
  for (const std::string& label : labels) {
    EXPECT_TRUE(label.size() == 5 || label.rfind("02:00+0", 0) == 0) << label;
  }
  // A name the system does not know is said, not silently drawn as UTC.
  SetTimeZone("Nowhere/Atlantis");
  const PlotRun unknown = RunPlot({dir.File("n.csv", night), "-o", dir.Path("n.svg")});
  EXPECT_EQ(unknown.Code, 0);
  EXPECT_NE(unknown.Messages.find("TZ=\"Nowhere/Atlantis\" names no time zone known here"), std::string::npos)
      << unknown.Messages;
#endif
  SetTimeZone("UTC0");
}

TEST_F(PlotTest, WithAnElevationThePressureIsDrawnAtSeaLevel) {
  // 100000 Pa at 150 m, by bc: 100000 / (1 - 150/44330)^(1/0.190294) = 101797.12 Pa.
  std::string log = Header;
  for (std::int64_t t = Dec21; t <= Dec21 + H; t += 60) log += Row(t, 100000);
  const std::string in = dir.File("sea.csv", log), out = dir.Path("sea.svg");
  ASSERT_EQ(RunPlot({in, "--hours", "1", "--elevation", "150", "-o", out}).Code, 0);
  const std::string svg = ReadFile(out);
  EXPECT_EQ(Texts(svg, "caption-now")[0].Text,
            "1018.0 hPa   763.5 mmHg   21.5 \xc2\xb0"
            "C");
  EXPECT_NE(svg.find(">hPa at sea level (from 150 m)<"), std::string::npos);
  EXPECT_NE(svg.find("min 1018.0 hPa, max 1018.0 hPa<"), std::string::npos);
  const Axis hpa = HpaAxis(svg);
  for (const auto& path : Paths(svg, "pressure")) {
    for (const XY& p : path) EXPECT_NEAR(hpa.At(p.Y), 1017.9712, 0.002);
  }
  for (const char* bad : {"9000.5", "-600", "x"}) {
    const PlotRun r = RunPlot({in, "--elevation", bad, "-o", out});
    EXPECT_EQ(r.Code, PlotBadUsage) << bad;
    EXPECT_NE(r.Messages.find("--elevation takes metres from -500 to 9000"), std::string::npos) << r.Messages;
  }
}

TEST_F(PlotTest, BadInputGivesAClearMessageOrAClearlyEmptyPlot) {
  const std::string a = Row(Dec21, 100000), b = Row(Dec21 + 60, 100100), c = Row(Dec21 + 120, 100200);
  const struct {
    const char* name;
    const char* file;  // nullptr: no file at all
    std::string content;
    int code;
    const char* message;
    int picture;
    std::vector<double> line;  // the pressure line's points in hPa
  } cases[] = {
      {"missing file", nullptr, "", PlotLogUnreadable, "cannot open", 0, {}},
      {"foreign header",
       "f.csv",
       "date,temperature\n2026-12-21,20\n",
       PlotLogUnreadable,
       "is not a barometer log",
       0,
       {}},
      {"a folder", ".", "", PlotLogUnreadable, "", 0, {}},
      {"garbage lines",
       "g.csv",
       Header + a + "garbage\n" + b + "1,2,3,4,5,6\n\n" + c,
       PlotDrawn,
       "skipped 3 rows of {log} that are not log rows (the first on line 3)\n",
       1,
       {1000, 1001, 1002}},
      {"one garbage line",
       "g1.csv",
       Header + a + "garbage\n" + b,
       PlotDrawn,
       "skipped 1 row of {log} that is not a log row (on line 3)\n",
       1,
       {1000, 1001}},
      {"times out of order",
       "o.csv",
       Header + a + c + b,
       PlotDrawn,
       "skipped 1 row of {log} out of time order\n",
       1,
       {1000, 1001}},
      {"partial last line",
       "p.csv",
       Header + a + b + c.substr(0, 30),
       PlotDrawn,
       "skipped 1 row of {log} cut short at the end of the file\n",
       1,
       {1000, 1001}},
      // Every kind at once: told in one line.
      {"all kinds",
       "k.csv",
       Header + a + "garbage\n" + c + b + Row(Later + 86400, 100300) + Row(Dec21 + 180, 100300).substr(0, 30),
       PlotDrawn,
       "skipped 4 rows of {log}: 1 that is not a log row (on line 3), 1 out of time order, 1 dated in the future "
       "and 1 cut short at the end of the file\n",
       1,
       {1000, 1001}},
      // As a spreadsheet saves it, on Windows: nothing to tell.
      {"a spreadsheet's log",
       "s.csv",
       std::string("time,pressure_pa,pressure_mmhg,pressure_hpa,altitude_m,temperature_c\r\n") +
           "2026-12-21T00:00:00Z,100000,750,1000,110.9,21\r\n2026-12-21T00:01:00Z,100100,750.8,1001,102.5,-3\r\n",
       PlotDrawn,
       "",
       1,
       {1000, 1001}},
      {"empty log", "e.csv", "", PlotDrawn, "has no readings", 1, {}},
      {"header only", "h.csv", Header, PlotDrawn, "has no readings", 1, {}},
  };
  for (const auto& k : cases) {
    const std::string in =
        k.file ? (std::string(k.file) == "." ? dir.Path("") : dir.File(k.file, k.content)) : dir.Path("absent.csv");
    const std::string out = dir.Path(std::string(k.file ? k.file : "absent") + ".svg");
    // An hour over 806 columns: each row a minute apart is a point of its own.
    const PlotRun run = RunPlot({in, "--hours", "1", "-o", out});
    EXPECT_EQ(run.Code, k.code) << k.name << ": " << run.Messages;
    if (k.code == PlotDrawn && std::string(k.message).find("{log}") != std::string::npos) {
      // What was skipped is the only message, in one line.
      std::string told = k.message;
      told.replace(told.find("{log}"), 5, in);
      EXPECT_EQ(run.Messages, CLI_NAME " plot: " + told) << k.name;
    } else if (k.code == PlotDrawn && k.line.size() > 0) {
      EXPECT_EQ(run.Messages, "") << k.name;
    } else {
      EXPECT_NE(run.Messages.find(k.message), std::string::npos) << k.name << ": " << run.Messages;
    }
    if (!k.picture) {
      EXPECT_FALSE(std::filesystem::exists(PathFromUtf8(out))) << k.name;
      continue;
    }
    const std::string svg = ReadFile(out);
    const auto paths = Paths(svg, "pressure");
    if (k.line.empty()) {
      EXPECT_TRUE(paths.empty()) << k.name;
      EXPECT_EQ(Texts(svg, "empty").size(), 1u) << k.name;
      EXPECT_NE(svg.find("No readings in the log"), std::string::npos) << k.name;
      continue;
    }
    ASSERT_EQ(paths.size(), 1u) << k.name;
    ASSERT_EQ(paths[0].size(), k.line.size()) << k.name;
    const Axis hpa = HpaAxis(svg);
    for (std::size_t i = 0; i < k.line.size(); ++i) {
      EXPECT_NEAR(hpa.At(paths[0][i].Y), k.line[i], 0.002) << k.name << " point " << i;
      if (i > 0) {
        EXPECT_GT(paths[0][i].X, paths[0][i - 1].X) << k.name;
      }
    }
  }
}

TEST_F(PlotTest, UsageAndOutput) {
  const std::string log = dir.File("log.csv", Header + Row(Dec21, 100000) + Row(Dec21 + 60, 100100));
  const struct {
    std::vector<std::string> args;
    int code;
    const char* message;
  } cases[] = {
      {{}, PlotBadUsage, "which log?"},
      {{log, "--hours"}, PlotBadUsage, "unexpected argument"},
      {{log, "--hours", "0"}, PlotBadUsage, "--hours takes"},
      {{log, "--hours", "-3"}, PlotBadUsage, "--hours takes"},
      {{log, "--hours", "abc"}, PlotBadUsage, "--hours takes"},
      {{log, "--hours", "12x"}, PlotBadUsage, "--hours takes"},
      {{log, "--hours", "nan"}, PlotBadUsage, "--hours takes"},
      {{log, "--hours", "1e9"}, PlotBadUsage, "--hours takes"},
      {{log, "-o", dir.Path("x.jpg")}, PlotBadUsage, "must end in .svg or .png"},
      {{log, "--colour", "red"}, PlotBadUsage, "unexpected argument"},
      {{log, log}, PlotBadUsage, "unexpected argument"},
      {{log, "-o", dir.Path("no-such-folder/x.svg")}, PlotCannotWrite, "cannot write"},
      {{log, "--hours", "0.5", "-o", dir.Path("half.SVG")}, PlotDrawn, ""},
  };
  for (const auto& c : cases) {
    const PlotRun run = RunPlot(c.args);
    EXPECT_EQ(run.Code, c.code) << run.Messages;
    EXPECT_NE(run.Messages.find(c.message), std::string::npos) << run.Messages;
  }
  EXPECT_NE(ReadFile(dir.Path("half.SVG")).find("Barograph, last 0.5 h"), std::string::npos);

  // Names beyond ASCII, in UTF-8 as the command line hands them over.
  const std::string cyrillic = dir.File("\xd0\xb6\xd1\x83\xd1\x80\xd0\xbd\xd0\xb0\xd0\xbb.csv",
                                        Header + Row(Dec21, 100000) + Row(Dec21 + 60, 100100));
  const std::string picture = dir.Path("\xd0\xb1\xd0\xb0\xd1\x80\xd0\xbe\xd0\xb3\xd1\x80\xd0\xb0\xd1\x84.svg");
  const PlotRun named = RunPlot({cyrillic, "-o", picture});
  EXPECT_EQ(named.Code, PlotDrawn) << named.Messages;
  EXPECT_EQ(Paths(ReadFile(picture), "pressure").size(), 1u);

  // Without -o the SVG goes to standard output.
  ::testing::internal::CaptureStdout();
  const PlotRun toStdout = RunPlot({log});
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(toStdout.Code, PlotDrawn);
  EXPECT_EQ(out.rfind("<?xml", 0), 0u);
  EXPECT_NE(out.find("</svg>"), std::string::npos);
}

// Both platforms write PNG: cairo on Linux, WIC on Windows.
TEST_F(PlotTest, PngOfThePictureSize) {
  ASSERT_TRUE(PngOutputOffered());
  const std::string log = dir.File("log.csv", ShortLog()), png = dir.Path("plot.png");
  const PlotRun run = RunPlot({log, "-o", png});
  ASSERT_EQ(run.Code, PlotDrawn) << run.Messages;
  EXPECT_EQ(run.Messages, "");
  const std::string bytes = ReadFile(png);
  ASSERT_GT(bytes.size(), 24u);
  EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  // IHDR: width and height, big-endian.
  auto word = [&](std::size_t at) {
    return (static_cast<unsigned char>(bytes[at]) << 24) | (static_cast<unsigned char>(bytes[at + 1]) << 16) |
           (static_cast<unsigned char>(bytes[at + 2]) << 8) | static_cast<unsigned char>(bytes[at + 3]);
  };
  EXPECT_EQ(word(16), 1000);
  EXPECT_EQ(word(20), 500);
}

}  // namespace

namespace {

// Logs from real life, each with what its picture must show.
TEST_F(PlotTest, LogsFromRealLifeDrawWhatTheyHold) {
  const struct {
    const char* name;
    std::string log;
    const char* hours;
    std::size_t points;   // of the pressure line, in one path; 0: not counted
    const char* caption;  // part of the caption
  } cases[] = {
      // A board without a clock battery: 1970, an hour a row a minute.
      {"1970",
       [] {
         std::string log = Header;
         for (int m = 0; m <= 60; ++m) log += Row(m * 60, 99000 + m);
         return log;
       }(),
       "72", 0, "min 990.0 hPa, max 990.6 hPa"},
      {"one row", Header + Row(Dec21, 100000), "1", 1, "min 1000.0 hPa, max 1000.0 hPa"},
      {"a quarter of an hour", Header + Row(Dec21, 100000) + Row(Dec21 + 60, 100000), "0.25", 2, "last 0.25 h"},
      {"a row in 2100 among them", Header + Row(Dec21, 100000) + Row(4102444800, 90000) + Row(Dec21 + 60, 100100), "1",
       2, "max 1001.0 hPa"},
  };
  for (const auto& c : cases) {
    const std::string svg = PlotSvg(dir, c.log, c.hours);
    EXPECT_NE(svg.find(c.caption), std::string::npos) << c.name;
    const auto paths = Paths(svg, "pressure");
    ASSERT_EQ(paths.size(), 1u) << c.name;
    if (c.points > 0) {
      EXPECT_EQ(paths[0].size(), c.points == 1 ? 2 : c.points) << c.name;  // a dot is a zero-length stroke
    }
    // Every tick lies within the data's neighbourhood, not from -200 to 1200.
    for (const SvgText& tick : Texts(svg, "hpa-tick")) {
      EXPECT_GT(std::stod(tick.Text), 980) << c.name;
      EXPECT_LT(std::stod(tick.Text), 1020) << c.name;
    }
    if (c.points == 1) {
      // The dot is wide enough to see and clear of the frame.
      const std::string dot = Elements(svg, "path", "pressure")[0];
      const double width = Attr(dot, "stroke-width");
      EXPECT_GE(width, 4) << dot;
      EXPECT_LE(paths[0][0].X + width / 2, PlotRight - 1) << dot;
      EXPECT_GE(paths[0][0].X - width / 2, PlotLeft + 1) << dot;
    }
  }
}

// The names in the folder that are not the test's own.
std::vector<std::string> PartFiles(const std::string& folder) {
  std::vector<std::string> parts;
  for (const auto& entry : std::filesystem::directory_iterator(PathFromUtf8(folder))) {
    const std::string name = Utf8FromPath(entry.path().filename());
    if (name.find(".part") != std::string::npos) parts.push_back(name);
  }
  return parts;
}

TEST_F(PlotTest, AFailedWriteLeavesThePicturesBeforeAsTheyWere) {
  const std::string log = dir.File("log.csv", Header + Row(Dec21, 100000) + Row(Dec21 + 60, 100100));
  const std::string out = dir.Path("plot.svg");
  ASSERT_EQ(RunPlot({log, "--hours", "1", "-o", out}).Code, PlotDrawn);
  const std::string before = ReadFile(out);
  PlotRun failed{};
  {
#ifdef _WIN32
    // Held open by a viewer that shares no deletion: it cannot be replaced.
    const HANDLE viewer = CreateFileW(PathFromUtf8(out).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(viewer, INVALID_HANDLE_VALUE);
    failed = RunPlot({log, "--hours", "2", "-o", out});
    CloseHandle(viewer);
#else
    // A disk that fills while the picture is written: no file may grow past
    // a kilobyte (the SVG is tens of them).
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    const rlimit small{1024, limit.rlim_max};
    const auto signal = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    failed = RunPlot({log, "--hours", "2", "-o", out});
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, signal);
#endif
  }
  EXPECT_EQ(failed.Code, PlotCannotWrite);
  EXPECT_NE(failed.Messages.find("cannot write " + out + ": "), std::string::npos) << failed.Messages;
  EXPECT_EQ(ReadFile(out), before);
  EXPECT_EQ(PartFiles(dir.Path("")), std::vector<std::string>{});
  // And a picture that could be written replaces it whole, with no part file left.
  ASSERT_EQ(RunPlot({log, "--hours", "2", "-o", out}).Code, PlotDrawn);
  EXPECT_NE(ReadFile(out).find("last 2 h"), std::string::npos);
  EXPECT_EQ(PartFiles(dir.Path("")), std::vector<std::string>{});
}

// Someone who may write to the folder plants what the picture's own file
// beside it used to be named (the target's name and the process number).
TEST_F(PlotTest, WhatIsPlantedBesideThePictureIsLeftAlone) {
  const std::string log = dir.File("log.csv", Header + Row(Dec21, 100000) + Row(Dec21 + 60, 100100));
  const std::string out = dir.Path("plot.svg"), victim = dir.File("victim", "precious\n");
#ifdef _WIN32
  const std::string planted = dir.File("plot.svg.part-" + std::to_string(GetCurrentProcessId()), "planted\n");
#else
  const std::string planted = dir.Path("plot.svg.part-" + std::to_string(getpid()));
  std::filesystem::create_symlink(PathFromUtf8(victim), PathFromUtf8(planted));
#endif
  const PlotRun run = RunPlot({log, "--hours", "1", "-o", out});
  ASSERT_EQ(run.Code, PlotDrawn) << run.Messages;
  EXPECT_NE(ReadFile(out).find("last 1 h"), std::string::npos);
  EXPECT_EQ(ReadFile(victim), "precious\n");
#ifdef _WIN32
  EXPECT_EQ(ReadFile(planted), "planted\n");
#else
  EXPECT_TRUE(std::filesystem::is_symlink(PathFromUtf8(planted)));
  EXPECT_EQ(std::filesystem::read_symlink(PathFromUtf8(planted)), PathFromUtf8(victim));
#endif
}

#ifndef _WIN32
TEST_F(PlotTest, ThePicturesModeIsTheOneTheUmaskGives) {
  const std::string log = dir.File("log.csv", Header + Row(Dec21, 100000));
  const mode_t before = umask(027);
  const PlotRun run = RunPlot({log, "--hours", "1", "-o", dir.Path("plot.svg")});
  umask(before);
  ASSERT_EQ(run.Code, PlotDrawn) << run.Messages;
  struct stat info {};
  ASSERT_EQ(::stat(dir.Path("plot.svg").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}
#endif

// What is no regular file is refused as a log at once, and written to as it
// stands as a picture.
TEST_F(PlotTest, DevicesAndFifosAreNoLogsButTakePictures) {
  const std::string log = dir.File("log.csv", Header + Row(Dec21, 100000));
#ifdef _WIN32
  const struct {
    std::string path;
    const char* says;
  } logs[] = {{"NUL", "cannot open NUL: it is a device, not a log file"}};
  const char* const sinks[] = {"NUL"};
#else
  const std::string fifo = dir.Path("fifo.csv");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string path;
    std::string says;
  } logs[] = {{fifo, "cannot open " + fifo + ": it is a FIFO, not a log file"},
              {"/dev/zero", "cannot open /dev/zero: it is a character device, not a log file"}};
  const char* const sinks[] = {"/dev/null"};
#endif
  for (const auto& c : logs) {
    const PlotRun run = RunPlot({c.path, "-o", dir.Path("plot.svg")});
    EXPECT_EQ(run.Code, PlotLogUnreadable) << c.path;
    EXPECT_NE(run.Messages.find(c.says), std::string::npos) << run.Messages;
  }
  // A device needs no .svg in its name, and gets no file beside it.
  for (const char* sink : sinks) {
    const PlotRun run = RunPlot({log, "-o", sink});
    EXPECT_EQ(run.Code, PlotDrawn) << run.Messages;
    EXPECT_EQ(run.Messages, "");
  }
#ifndef _WIN32
  const PlotRun full = RunPlot({log, "-o", "/dev/full"});
  EXPECT_EQ(full.Code, PlotCannotWrite);
  EXPECT_EQ(full.Messages, CLI_NAME " plot: cannot write /dev/full: the disk is full\n");
#endif
}

TEST_F(PlotTest, ADashIsStandardOutput) {
  const std::string log = dir.File("log.csv", Header + Row(Dec21, 100000));
  ::testing::internal::CaptureStdout();
  const PlotRun run = RunPlot({log, "--hours", "1", "-o", "-"});
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(run.Code, PlotDrawn) << run.Messages;
  EXPECT_EQ(out.rfind("<?xml", 0), 0u) << out.substr(0, 80);
  EXPECT_NE(out.find("last 1 h"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists("-"));
}

TEST_F(PlotTest, AForeignHeaderIsNamed) {
  const struct {
    std::string content;
    const char* says;
  } cases[] = {
      {"date,value\n1,2\n", "line 1 is \"date,value\", not \"time,pressure_pa,"},
      {"\xEF\xBB\xBF"
       "date,value\n",
       "starts with a byte-order mark, and line 1 is \"date,value\""},
  };
  for (const auto& c : cases) {
    const PlotRun run = RunPlot({dir.File("f.csv", c.content), "-o", dir.Path("f.svg")});
    EXPECT_EQ(run.Code, PlotLogUnreadable);
    EXPECT_NE(run.Messages.find(c.says), std::string::npos) << run.Messages;
  }
}

}  // namespace
