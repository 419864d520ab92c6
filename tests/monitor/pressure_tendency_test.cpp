#include "monitor/pressure_tendency.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr std::int64_t Now = 1797854400;  // 2026-12-21T12:00:00Z
constexpr std::int64_t H = 3600;

using Pressure = std::function<double(std::int64_t)>;

// Sensor noise of -3 to +3 Pa, the same on every run.
double Noise(std::int64_t t) { return static_cast<double>((static_cast<std::uint64_t>(t) * 2654435761u >> 7) % 7) - 3; }

// Flat at `start` until 3 hours ago, then straight lines through the
// pressure 1.5 hours ago and now.
Pressure Path(double start, double middle, double now, bool noisy = false) {
  return [=](std::int64_t t) {
    const double d = static_cast<double>(t - (Now - 3 * H));
    double p = d <= 0         ? start
               : d <= 1.5 * H ? start + (middle - start) * d / (1.5 * H)
                              : middle + (now - middle) * (d - 1.5 * H) / (1.5 * H);
    return noisy ? p + Noise(t) : p;
  };
}

// One row a second over [from, to].
std::vector<std::int64_t> EverySecond(std::int64_t from, std::int64_t to) {
  std::vector<std::int64_t> times;
  for (std::int64_t t = from; t <= to; ++t) times.push_back(t);
  return times;
}

// One row every `step` seconds from 08:00, each off its time by up to a
// minute and a half; the one due 3 hours ago is a second late, the newest
// two minutes old.
std::vector<std::int64_t> Sparse(std::int64_t step, std::int64_t nearThreeHours = 1) {
  constexpr std::int64_t Jitter[] = {-40, 75, 12, -95};
  std::vector<std::int64_t> times;
  for (std::int64_t t = Now - 4 * H, k = 0; t < Now - 600; t += step, ++k) {
    times.push_back(t + (t == Now - 3 * H ? nearThreeHours : Jitter[k % 4]));
  }
  times.push_back(Now - 120);
  return times;
}

TEST(PressureTendency, AmountCodeAndWordsFromTheHistory) {
  const struct {
    const char* name;
    std::vector<std::int64_t> times;
    Pressure pa;
    bool known;
    std::int32_t tenths;
    int code;
    TendencyWord word;
  } cases[] = {
      // The late end's minute lags 30 s on a 10800 s fall: -239.3 Pa.
      {"straight fall of 2.4 with noise", EverySecond(Now - 4 * H, Now), Path(100240, 100120, 100000, true), true, -24,
       7, TendencyWord::Falling},
      {"straight rise of 2.4 with noise", EverySecond(Now - 4 * H, Now), Path(100000, 100120, 100240, true), true, 24,
       2, TendencyWord::Rising},
      {"a slow rise", EverySecond(Now - 4 * H, Now), Path(100000, 100040, 100080), true, 8, 2,
       TendencyWord::RisingSlowly},
      {"a quick fall", EverySecond(Now - 4 * H, Now), Path(100000, 99800, 99600), true, -40, 7,
       TendencyWord::FallingQuickly},
      {"a very rapid fall", EverySecond(Now - 4 * H, Now), Path(100000, 99650, 99300), true, -70, 7,
       TendencyWord::FallingVeryRapidly},
      {"a fall that turns", EverySecond(Now - 4 * H, Now), Path(100000, 99800, 99900), true, -10, 5,
       TendencyWord::NowRising},
      {"up and back down", EverySecond(Now - 4 * H, Now), Path(100000, 100150, 100000), true, 0, 0,
       TendencyWord::NowFalling},
      {"a rise, then steady", EverySecond(Now - 4 * H, Now), Path(100000, 100150, 100150), true, 15, 1,
       TendencyWord::RisingSlowly},
      {"a fall that speeds up", EverySecond(Now - 4 * H, Now), Path(100000, 99950, 99750), true, -25, 8,
       TendencyWord::Falling},
      {"steady, then falling", EverySecond(Now - 4 * H, Now), Path(100000, 100000, 99900), true, -10, 8,
       TendencyWord::FallingSlowly},
      {"steady with noise", EverySecond(Now - 4 * H, Now), Path(100000, 100000, 100000, true), true, 0, 4,
       TendencyWord::Steady},
      // Sparse logs: rows on the line itself, the newest 2 minutes old, the
      // one nearest 3 hours ago a second late: 100239.98 - 100002.67.
      {"every 15 minutes", Sparse(900), Path(100240, 100120, 100000), true, -24, 7, TendencyWord::Falling},
      {"every 30 minutes", Sparse(1800), Path(100240, 100120, 100000), true, -24, 7, TendencyWord::Falling},
      // The middle read off the line between the rows at 10:00 and 11:00.
      {"every 60 minutes", Sparse(3600), Path(100240, 100120, 100000), true, -24, 7, TendencyWord::Falling},
      {"the row nearest 3 hours ago 11 minutes late", Sparse(3600, 660), Path(100240, 100120, 100000), false, 0, -1,
       TendencyWord::Unknown},
      {"the newest row 11 minutes old", EverySecond(Now - 4 * H, Now - 660), Path(100240, 100120, 100000), false, 0, -1,
       TendencyWord::Unknown},
      // The oldest row, 10 minutes after 3 hours ago, stands for it: 100226.7 Pa.
      {"reaching back just far enough", EverySecond(Now - 3 * H + 600, Now), Path(100240, 100120, 100000), true, -23, 7,
       TendencyWord::Falling},
      {"not reaching back yet", EverySecond(Now - 3 * H + 601, Now), Path(100240, 100120, 100000), false, 0, -1,
       TendencyWord::Unknown},
      {"no middle: amount and word, no code",
       [] {
         auto t = EverySecond(Now - 4 * H, Now - 2 * H - 10 * 60);
         for (std::int64_t s = Now - 45 * 60 + 1; s <= Now; ++s) t.push_back(s);
         return t;
       }(),
       Path(100240, 100120, 100000), true, -24, -1, TendencyWord::Falling},
  };
  for (const auto& c : cases) {
    auto history = std::make_unique<PressureHistory>();
    StartPressureHistory(history.get());
    for (const std::int64_t t : c.times) AddToPressureHistory(history.get(), t, c.pa(t));
    // A reading from after `now` must not count.
    AddToPressureHistory(history.get(), Now + 30, 90000);
    const ThreeHourTendency got = TendencyAt(*history, Now);
    EXPECT_EQ(got.Known, c.known) << c.name;
    EXPECT_EQ(got.ChangeTenthsHpa, c.tenths) << c.name;
    EXPECT_EQ(got.Code, c.code) << c.name;
    EXPECT_EQ(got.Word, c.word) << c.name;
  }
}

TEST(PressureTendency, WordsFollowTheRoundedAmount) {
  const struct {
    double early, middle, late;
    std::int32_t tenths;
    const char* shown;
    const char* key;
    int code;
  } cases[] = {
      {100000, 100004.8, 100009.6, 1, "+0.1", "rising_slowly", 2},  // 9.6 Pa is shown as 0.1, so it is not steady
      {100000, 100002.45, 100004.9, 0, "0.0", "steady", 4},
      {100000, 99997.5, 99995, -1, "-0.1", "falling_slowly", 7},
      {100000, 100075, 100150, 15, "+1.5", "rising_slowly", 2},
      {100000, 100077.5, 100155, 16, "+1.6", "rising", 2},
      {100000, 99825, 99650, -35, "-3.5", "falling", 7},
      {100000, 99820, 99640, -36, "-3.6", "falling_quickly", 7},
      {100000, 100300, 100600, 60, "+6.0", "rising_quickly", 2},
      {100000, 100305, 100610, 61, "+6.1", "rising_very_rapidly", 2},
      {100000, 100100, 100190, 19, "+1.9", "rising", 2},  // halves 0.1 hPa apart are one pace
      {100000, 100080, 100190, 19, "+1.9", "rising", 3},  // 0.2 apart: rising more quickly
      {100000, 100110, 100190, 19, "+1.9", "rising", 1},  // 0.2 apart: rising more slowly
      {100000, 99990, 100050, 5, "+0.5", "now_rising", 3},
      {100000, 100060, 99950, -5, "-0.5", "now_falling", 8},
  };
  for (const auto& c : cases) {
    const ThreeHourTendency t = TendencyFromPressures(c.early, c.middle, c.late);
    EXPECT_TRUE(t.Known);
    EXPECT_EQ(t.ChangeTenthsHpa, c.tenths) << c.shown;
    EXPECT_EQ(TendencyAmountText(t, true), c.shown);
    EXPECT_STREQ(TendencyWordKey(t.Word), c.key) << c.shown;
    EXPECT_EQ(t.Code, c.code) << c.shown;
  }
  EXPECT_EQ(TendencyAmountText(TendencyFromEnds(100000, 99760), false), "-2.4");
  EXPECT_EQ(TendencyAmountText(TendencyFromEnds(100000, 100240), false), "2.4");
  EXPECT_STREQ(TendencyWordText(TendencyWord::FallingVeryRapidly), "falling very rapidly");
  EXPECT_STREQ(TendencyWordKey(TendencyWord::Unknown), "");
}

}  // namespace
