#include "monitor/sea_level.h"

#include <gtest/gtest.h>

#include <cmath>

#include "monitor/report.h"

namespace {

TEST(SeaLevel, InverseOfTheWindowsAltitude) {
  // At the altitude the window shows for a reading, that reading is the
  // standard sea-level pressure.
  for (const double pa : {70000.0, 95000.0, 99508.0, 101325.0, 103000.0}) {
    EXPECT_NEAR(SeaLevelPressure(pa, AltitudeFromPressure(pa)), 101325.0, 1e-6) << pa;
  }
  // Worked out with bc: 99508 / (1 - 150/44330)^(1/0.190294) = 101296.2808
  // and 100000 / (1 - 1000/44330)^(1/0.190294) = 112738.5069.
  EXPECT_NEAR(SeaLevelPressure(99508, 150), 101296.2808, 0.001);
  EXPECT_NEAR(SeaLevelPressure(100000, 1000), 112738.5069, 0.001);
  EXPECT_EQ(SeaLevelPressure(98765, 0), 98765);
  EXPECT_LT(SeaLevelPressure(101325, -100), 101325);
}

TEST(SeaLevel, ElevationTexts) {
  const struct {
    const char* text;
    bool valid;
    double metres;
  } cases[] = {
      {"150", true, 150}, {"150.5", true, 150.5}, {"+20", true, 20},    {"-500", true, -500}, {"9000", true, 9000},
      {"0", true, 0},     {"-500.1", false, 0},   {"9000.5", false, 0}, {"", false, 0},       {"1e3", true, 1000},
      {"150m", false, 0}, {"abc", false, 0},      {"nan", false, 0},    {"inf", false, 0},    {" 150", false, 0},
  };
  for (const auto& c : cases) {
    const std::optional<double> got = ParseElevation(c.text);
    EXPECT_EQ(got.has_value(), c.valid) << c.text;
    if (got && c.valid) {
      EXPECT_EQ(*got, c.metres) << c.text;
    }
  }
}

}  // namespace
