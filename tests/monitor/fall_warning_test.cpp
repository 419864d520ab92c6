// The fast-fall warning: once a fall, with its end only after the fall eases.
#include "monitor/fall_warning.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

ThreeHourTendency Change(std::int32_t tenths) {
  ThreeHourTendency t;
  t.Known = true;
  t.ChangeTenthsHpa = tenths;
  return t;
}

// What a run of 3-hour changes (tenths of hPa; 999 for unknown) tells.
std::vector<FallChange> Told(FallWarning w, const std::vector<std::int32_t>& changes) {
  std::vector<FallChange> told;
  for (const std::int32_t c : changes) told.push_back(UpdateFallWarning(w, c == 999 ? ThreeHourTendency{} : Change(c)));
  return told;
}

constexpr FallChange N = FallChange::None;
constexpr FallChange B = FallChange::Began;
constexpr FallChange E = FallChange::Eased;

TEST(FastFall, OnceAFallWithItsEndAfterTheFallEases) {
  struct Case {
    const char* What;
    std::vector<std::int32_t> Changes;
    std::vector<FallChange> Told;
  };
  const Case cases[] = {
      {"-3.5 is only falling", {-30, -35, -35}, {N, N, N}},
      {"-3.6 warns", {-35, -36}, {N, B}},
      {"hovering at the threshold warns once", {-36, -35, -36, -37, -35, -36}, {B, N, N, N, N, N}},
      {"eases only above -2.0", {-40, -30, -21, -20, -19}, {B, N, N, N, E}},
      {"a second fall warns again", {-40, -10, -38}, {B, E, B}},
      {"an unknown change changes nothing", {-40, 999, 999, -10}, {B, N, N, E}},
      {"a rise never warns", {0, 36, 60}, {N, N, N}},
  };
  for (const Case& c : cases) EXPECT_EQ(Told(FallWarning{}, c.Changes), c.Told) << c.What;
}

TEST(FastFall, AThresholdOfOnesOwnOrNone) {
  struct Case {
    const char* Text;
    bool Valid;
    bool Enabled;
    std::int32_t Warn, Eased;
  };
  const Case cases[] = {
      {"3.6", true, true, 36, 20}, {"5", true, true, 50, 34},    {"2.5", true, true, 25, 9},
      {"1", true, true, 10, 1},    {"0.1", true, true, 1, 1},    {"50", true, true, 500, 484},
      {"off", true, false, 0, 0},  {"0", false, false, 0, 0},    {"50.1", false, false, 0, 0},
      {"-3", false, false, 0, 0},  {"3.65", false, false, 0, 0}, {"3.", false, false, 0, 0},
      {".5", false, false, 0, 0},  {"", false, false, 0, 0},     {"abc", false, false, 0, 0},
      {"nan", false, false, 0, 0}, {"1e1", false, false, 0, 0},  {"3,6", false, false, 0, 0},
      {" 3", false, false, 0, 0},  {"OFF", false, false, 0, 0},
  };
  for (const Case& c : cases) {
    const std::optional<FallWarning> w = ParseFallWarning(c.Text);
    ASSERT_EQ(w.has_value(), c.Valid) << '"' << c.Text << '"';
    if (!w) continue;
    EXPECT_EQ(w->Enabled, c.Enabled) << c.Text;
    if (c.Enabled) {
      EXPECT_EQ(w->WarnTenths, c.Warn) << c.Text;
      EXPECT_EQ(w->EasedTenths, c.Eased) << c.Text;
    }
  }
  // Turned off, not even a steep fall warns.
  EXPECT_EQ(Told(*ParseFallWarning("off"), {-80}), std::vector<FallChange>{N});
  // A threshold of 2.5 hPa warns at -2.5 and ends under a fall of 0.9.
  EXPECT_EQ(Told(*ParseFallWarning("2.5"), {-24, -25, -10, -9, -8}), (std::vector<FallChange>{N, B, N, N, E}));
}

}  // namespace
