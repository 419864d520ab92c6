#include "barograph/barograph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "cli/plot.h"
#include "log/log_tendency.h"
#include "barograph/svg_writer.h"
#include "tests/cli/plot_run.h"
#include "tests/log/log_test_support.h"

using namespace plot_test;

namespace {

constexpr std::int64_t Now = Dec21 + 12 * 3600;
constexpr std::int64_t H = 3600;

// Rows every `step` seconds over [from, to], leaving out [gapFrom, gapTo).
using Pressure = std::function<std::int32_t(std::int64_t)>;

std::string Log(std::int64_t from, std::int64_t to, std::int64_t step, const Pressure& pa, std::int64_t gapFrom = 0,
                std::int64_t gapTo = 0) {
  std::string log = Header;
  for (std::int64_t t = from; t <= to; t += step) {
    if (t >= gapFrom && t < gapTo) continue;
    log += Row(t, pa(t));
  }
  return log;
}

// Flat at `before` up to 3 hours ago, a straight line to `after` now.
Pressure Ramp(std::int32_t before, std::int32_t after) {
  return [=](std::int64_t t) {
    const std::int64_t a = Now - 3 * H;
    if (t <= a) return before;
    if (t >= Now) return after;
    return static_cast<std::int32_t>(before + (after - before) * (t - a) / (Now - a));
  };
}

TEST(BarographTendency, ThreeHourTendencyFromTheLog) {
  const auto laterWild = [](std::int64_t t) { return t > Now ? 90000 : Ramp(100000, 100150)(t); };
  const struct {
    const char* name;
    std::string log;
    bool known;
    std::int32_t tenths;
    int code;
    const char* word;
  } cases[] = {
      // A minute's mean lags 30 s at the newest end: 150 * (1 - 30/10800) = 149.6 Pa.
      {"rising", Log(Now - 4 * H, Now, 1, Ramp(100000, 100150)), true, 15, 2, "rising_slowly"},
      {"falling", Log(Now - 4 * H, Now, 60, Ramp(100240, 100000)), true, -24, 7, "falling"},
      {"rows after now do not count", Log(Now - 4 * H, Now + H, 60, laterWild), true, 15, 2, "rising_slowly"},
      {"a large log, only its end read", Log(Now - 30 * H, Now, 1, Ramp(100000, 100150)), true, 15, 2, "rising_slowly"},
      {"a gap at the 3-hour point",
       Log(Now - 4 * H, Now, 60, Ramp(100000, 100150), Now - 3 * H - 900, Now - 3 * H + 660), false, 0, -1, ""},
      {"not enough history", Log(Now - 2 * H, Now, 60, Ramp(100000, 100150)), false, 0, -1, ""},
      {"log stopped a while ago", Log(Now - 4 * H, Now - 1200, 60, Ramp(100000, 100150)), false, 0, -1, ""},
      {"empty log", Header, false, 0, -1, ""},
      {"not a log", "date,temperature\n", false, 0, -1, ""},
  };
  TempDir dir;
  for (const auto& c : cases) {
    const std::string path = dir.File("tendency.csv", c.log);
    const ThreeHourTendency t = ThreeHourTendencyFromLog(path.c_str(), Now);
    EXPECT_EQ(t.Known, c.known) << c.name;
    EXPECT_EQ(t.ChangeTenthsHpa, c.tenths) << c.name;
    EXPECT_EQ(t.Code, c.code) << c.name;
    EXPECT_STREQ(TendencyWordKey(t.Word), c.word) << c.name;
  }
  EXPECT_FALSE(ThreeHourTendencyFromLog(dir.Path("absent.csv").c_str(), Now).Known);
  EXPECT_FALSE(ThreeHourTendencyFromLog(nullptr, Now).Known);
}

// watch reads the log once and then adds each reading: at every moment that
// must give what a fresh read of the log gives.
TEST(BarographTendency, HistoryKeptInMemoryMatchesAFreshRead) {
  TempDir dir;
  const std::int64_t start = Now - 3 * H;
  // A log that already reaches back 4 hours, a turn in the weather, and a
  // gap of 20 minutes while watch runs.
  const auto weather = [](std::int64_t t) {
    const std::int64_t d = t - (Now - 2 * H);
    return static_cast<std::int32_t>(100000 - (d < 0 ? d : -d) / 40 + (t * 7919) % 5 - 2);
  };
  const std::string path = dir.File("kept.csv", Log(Now - 7 * H, start, 1, weather));
  auto kept = std::make_unique<PressureHistory>();
  ASSERT_TRUE(LoadPressureHistory(path.c_str(), start, kept.get()));
  std::string grown = Log(Now - 7 * H, start, 1, weather);
  int compared = 0, known = 0;
  std::set<int> codes;
  for (std::int64_t t = start + 1; t <= Now; ++t) {
    if (t > Now - 40 * 60 && t < Now - 20 * 60) continue;
    AddToPressureHistory(kept.get(), t, weather(t));
    grown += Row(t, weather(t));
    if (t % 1200 != 0 && t < Now - 5) continue;
    const std::string fresh = dir.File("fresh.csv", grown);
    const ThreeHourTendency a = TendencyAt(*kept, t), b = ThreeHourTendencyFromLog(fresh.c_str(), t);
    EXPECT_EQ(a.Known, b.Known) << t;
    EXPECT_EQ(a.ChangeTenthsHpa, b.ChangeTenthsHpa) << t;
    EXPECT_EQ(a.ChangePa, b.ChangePa) << t;
    EXPECT_EQ(a.Code, b.Code) << t;
    EXPECT_EQ(a.Word, b.Word) << t;
    ++compared;
    known += a.Known;
    codes.insert(a.Code);
  }
  // The comparison covered known tendencies of more than one shape.
  EXPECT_GE(compared, 10);
  EXPECT_GE(known, 8);
  EXPECT_GE(codes.size(), 2u);
}

TEST(BarographReduction, PeaksOfOneSecondSurviveThreeDays) {
  // A row a second for 72 hours, flat at 1000 hPa but for one second at
  // 1008 hPa and one at 994 hPa.
  const std::int64_t end = Now, start = end - 72 * H;
  const std::string log = Log(start, end, 1, [&](std::int64_t t) {
    if (t == start + 20 * H + 7) return 100800;
    if (t == start + 50 * H + 13) return 99400;
    return 100000;
  });
  TempDir dir;
  const std::string svg = PlotSvg(dir, log, "72");
  const auto paths = Paths(svg, "pressure");
  ASSERT_EQ(paths.size(), 1u) << "no gap in this log";
  EXPECT_LE(paths[0].size(), 2u * PlotColumns + 2);
  const Axis hpa = HpaAxis(svg);
  double low = 1e9, high = -1e9;
  for (const XY& p : paths[0]) {
    low = std::min(low, hpa.At(p.Y));
    high = std::max(high, hpa.At(p.Y));
  }
  EXPECT_NEAR(high, 1008.0, 0.01);
  EXPECT_NEAR(low, 994.0, 0.01);
  EXPECT_NE(svg.find("min 994.0 hPa, max 1008.0 hPa"), std::string::npos);
}

TEST(BarographReduction, GapsBreakTheLineAndTheLogsPaceIsNoGap) {
  const auto flat = [](std::int64_t) { return 100000; };
  const struct {
    const char* name;
    std::string log;
    const char* hours;
    std::size_t lines;
  } cases[] = {
      {"a row a second, no gap", Log(Now - 3 * H, Now, 1, flat), "3", 1},
      {"a row a minute is no gap, though columns are 14 s", Log(Now - 3 * H, Now, 60, flat), "3", 1},
      {"one missed row a minute apart", Log(Now - 3 * H, Now, 60, flat, Now - 2 * H, Now - 2 * H + 60), "3", 1},
      {"ten minutes missing a minute apart", Log(Now - 3 * H, Now, 60, flat, Now - 2 * H, Now - 2 * H + 600), "3", 2},
      {"two hours unplugged", Log(Now - 72 * H, Now, 1, flat, Now - 30 * H, Now - 28 * H), "72", 2},
      {"a minute missing inside one column", Log(Now - 72 * H, Now, 1, flat, Now - 30 * H + 100, Now - 30 * H + 160),
       "72", 2},
      {"thirty seconds missing in an hour", Log(Now - H, Now, 1, flat, Now - 1800, Now - 1770), "1", 2},
      {"two gaps", Log(Now - 3 * H, Now, 1, flat, Now - 2 * H, Now - 2 * H + 60) + Row(Now + 100, 100000), "3", 3},
  };
  TempDir dir;
  for (const auto& c : cases) {
    const std::string svg = PlotSvg(dir, c.log, c.hours);
    const auto pressure = Paths(svg, "pressure"), temperature = Paths(svg, "temperature");
    EXPECT_EQ(pressure.size(), c.lines) << c.name;
    EXPECT_EQ(temperature.size(), c.lines) << c.name;
    // Every line runs forwards in time and stays inside the plot.
    for (const auto& path : pressure) {
      for (std::size_t i = 0; i < path.size(); ++i) {
        EXPECT_GE(path[i].X, PlotLeft) << c.name;
        EXPECT_LE(path[i].X, PlotRight) << c.name;
        EXPECT_GE(path[i].Y, PlotTop) << c.name;
        EXPECT_LE(path[i].Y, PlotBottom) << c.name;
        if (i > 0) {
          EXPECT_GE(path[i].X, path[i - 1].X) << c.name;
        }
      }
    }
  }
}

TEST(BarographSvg, TextIsEscaped) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain 1013.25 hPa", "plain 1013.25 hPa"},
      {"a<b>&\"c'", "a&lt;b&gt;&amp;&quot;c&apos;"},
      {"</text><script>", "&lt;/text&gt;&lt;script&gt;"},
      {"\xc2\xb0"
       "C \xd0\xb1\xd0\xb0\xd1\x80",
       "\xc2\xb0"
       "C \xd0\xb1\xd0\xb0\xd1\x80"},
      {std::string("a\0b\x01\x1f", 5),
       "a\xef\xbf\xbd"
       "b\xef\xbf\xbd\xef\xbf\xbd"},
      {"\xc3", "\xef\xbf\xbd"},                                  // cut short
      {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},                  // overlong
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // a surrogate
      {"\xef\xbf\xbe", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // not a character
      {"\xf0\x9f\x8c\xa7", "\xf0\x9f\x8c\xa7"},
      {"tab\tand\nline", "tab\tand\nline"},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeSvgText(c.in), c.out) << c.in;

  Picture picture{100, 50, {}};
  Shape s{};
  s.Type = ShapeText;
  s.Role = "caption";
  s.Points = {{1, 2}};
  s.FontSize = 10;
  s.Text = "<min & max>";
  picture.Shapes.push_back(s);
  const std::string svg = WriteSvg(picture);
  EXPECT_NE(svg.find(">&lt;min &amp; max&gt;</text>"), std::string::npos) << svg;
  EXPECT_EQ(svg.find("<min"), std::string::npos);
}

}  // namespace
