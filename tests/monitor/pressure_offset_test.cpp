// The user's pressure correction: the values it takes and what it does to a
// reading.
#include "monitor/pressure_offset.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "monitor/report.h"

namespace {

TEST(PressureOffset, TakesHectopascalsToThePascalAndNothingElse) {
  const struct {
    const char* Text;
    std::optional<std::int32_t> Pascals;
  } cases[] = {
      {"0.8", 80}, {"-1.25", -125}, {"+2", 200},     {"50", 5000},  {"-50", -5000}, {"0", 0},
      {"0.05", 5}, {"-0.01", -1},   {"50.00", 5000}, {"007", 700},  {"50.01", {}},  {"-51", {}},
      {"100", {}}, {"1e9", {}},     {"nan", {}},     {"inf", {}},   {"", {}},       {"-", {}},
      {".5", {}},  {"5.", {}},      {"0.123", {}},   {"1,5", {}},   {" 1", {}},     {"1 ", {}},
      {"abc", {}}, {"--1", {}},     {"0x10", {}},    {"1.2.3", {}}, {"9999", {}},   {"+-1", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParsePressureOffset(c.Text), c.Pascals) << '"' << c.Text << '"';
}

TEST(PressureOffset, NamedWithItsSignAndTheDecimalsItHas) {
  EXPECT_EQ(PressureOffsetText(80), "+0.8");
  EXPECT_EQ(PressureOffsetText(-125), "-1.25");
  EXPECT_EQ(PressureOffsetText(5000), "+50.0");
  EXPECT_EQ(PressureOffsetText(-5), "-0.05");
  EXPECT_EQ(PressureOffsetText(1), "+0.01");
}

TEST(PressureOffset, EveryValueFollowsTheCorrectedPressure) {
  // 99920 Pa and 23.5 degrees in the report; 0.8 hPa up is 100000 Pa.
  const std::uint8_t report[9] = {0, 0xEB, 0x00, 0x50, 0x86, 0x01, 0x00, 0, 0};
  const Measurement m = DecodeMeasurement(report, 80);
  EXPECT_EQ(m.PressurePascals, 100000);
  EXPECT_EQ(FormatValueText(m.PressureMmHg), UI_TEXT("750.0"));
  EXPECT_EQ(FormatValueText(m.PressureHpa), UI_TEXT("1000.0"));
  EXPECT_EQ(FormatValueText(m.AltitudeMetres), UI_TEXT("110.9"));
  EXPECT_EQ(FormatValueText(m.TemperatureCelsius), UI_TEXT("23.5"));
  EXPECT_EQ(DecodeMeasurement(report).PressurePascals, 99920);
}

}  // namespace
