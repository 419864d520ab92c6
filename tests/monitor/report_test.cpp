#include "monitor/report.h"

#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "tests/test_text.h"

namespace {

std::array<std::uint8_t, BarometerReportLength> MakeReport(std::int32_t pascals, std::int16_t tenths,
                                                           std::uint8_t filler = 0) {
  const auto p = static_cast<std::uint32_t>(pascals);
  const auto t = static_cast<std::uint16_t>(tenths);
  return {filler,
          static_cast<std::uint8_t>(t & 0xFF),
          static_cast<std::uint8_t>(t >> 8),
          static_cast<std::uint8_t>(p & 0xFF),
          static_cast<std::uint8_t>((p >> 8) & 0xFF),
          static_cast<std::uint8_t>((p >> 16) & 0xFF),
          static_cast<std::uint8_t>(p >> 24),
          filler,
          filler};
}

struct ReportCase {
  std::int32_t Pascals;
  std::int16_t Tenths;
  const char* MmHg;
  const char* Hpa;
  const char* Altitude;
  const char* Temperature;
  std::uint16_t Tendency;
};

// Expected texts worked out independently of this code (exact decimal
// rounding of the IEEE results).
constexpr ReportCase ReportCases[] = {
    {100000, 235, "750.0", "1000.0", "110.9", "23.5", 750},
    {98000, 0, "735.0", "980.0", "280.6", "0.0", 735},
    // 1013.25 lies exactly halfway; we write the tie to the even digit.
    {101325, -5, "760.0", "1013.2", "0.0", "-0.5", 760},
    {0, 32767, "0.0", "0.0", "44330.0", "3276.7", 0},
    {-1, -32768, "-0.0", "-0.0", "NaN", "-3276.8", 0},
    {-7, 1, "-0.1", "-0.1", "NaN", "0.1", 0},
    {-100, -1, "-0.8", "-1.0", "NaN", "-0.1", 65535},
    {2147483647, 100, "16106986.3", "21474836.5", "-250757.1", "10.0", 50666},
    {std::numeric_limits<std::int32_t>::min(), 0, "-16106986.4", "-21474836.5", "NaN", "0.0", 14870},
    {99928, 200, "749.5", "999.3", "117.0", "20.0", 749},
    {99929, 200, "749.5", "999.3", "116.9", "20.0", 750},
    {98594, 0, "739.5", "985.9", "229.9", "0.0", 739},
    {98595, 0, "739.5", "986.0", "229.8", "0.0", 740},
    {102594, 0, "769.5", "1025.9", "-105.1", "0.0", 769},
    {102595, 0, "769.5", "1026.0", "-105.2", "0.0", 770},
};

TEST(ReportDecoding, TextsAndTendencyNumberOfEachReport) {
  for (const ReportCase& c : ReportCases) {
    SCOPED_TRACE(c.Pascals);
    const auto bytes = MakeReport(c.Pascals, c.Tenths);
    const Measurement m = DecodeMeasurement(bytes);
    EXPECT_EQ(Utf8(FormatValueText(m.PressureMmHg)), c.MmHg);
    EXPECT_EQ(Utf8(FormatValueText(m.PressureHpa)), c.Hpa);
    EXPECT_EQ(Utf8(FormatValueText(m.AltitudeMetres)), c.Altitude);
    EXPECT_EQ(Utf8(FormatValueText(static_cast<double>(m.TemperatureCelsius))), c.Temperature);
    EXPECT_EQ(RoundPressureMmHg(m.PressureMmHg), c.Tendency);
  }
}

TEST(ReportDecoding, ExactValuesAtReferencePoints) {
  const Measurement sea = DecodeMeasurement(MakeReport(101325, 0));
  EXPECT_EQ(sea.PressureHpa, 1013.25);
  EXPECT_EQ(sea.AltitudeMetres, 0.0);
  EXPECT_EQ(sea.PressureMmHg, 101325 * 0.0075004);
  EXPECT_EQ(DecodeMeasurement(MakeReport(0, 0)).AltitudeMetres, 44330.0);
  // The exponent is one ulp above the double nearest 0.190294.
  EXPECT_EQ(AltitudeExponent, std::nextafter(0.190294, 1.0));
  EXPECT_EQ(AltitudeFromPressure(50000.0), (1.0 - std::pow(50000.0 / 101325.0, AltitudeExponent)) * 44330.0);
}

TEST(ReportDecoding, ByteLayoutIsLittleEndianAtOddOffsets) {
  const std::array<std::uint8_t, BarometerReportLength> bytes = {0xAA, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0, 0};
  const BarometerReport report = ParseBarometerReport(bytes);
  EXPECT_EQ(report.ReportId, 0xAA);
  EXPECT_EQ(report.TemperatureTenths, 0x1234);
  EXPECT_EQ(report.PressurePascals, 0x12345678);
  const std::array<std::uint8_t, BarometerReportLength> negative = {0, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0, 0};
  EXPECT_EQ(ParseBarometerReport(negative).TemperatureTenths, -1);
  EXPECT_EQ(ParseBarometerReport(negative).PressurePascals, -2);
}

TEST(ReportDecoding, BytesZeroSevenAndEightHaveNoEffect) {
  const Measurement plain = DecodeMeasurement(MakeReport(99500, -123, 0x00));
  for (const std::uint8_t filler : {0x01, 0x7F, 0x80, 0xFF}) {
    const Measurement other = DecodeMeasurement(MakeReport(99500, -123, filler));
    EXPECT_EQ(std::memcmp(&plain, &other, sizeof plain), 0) << int(filler);
  }
}

TEST(ReportDecoding, EveryTemperatureIsItsTenthsWithAPointBeforeTheLastDigit) {
  for (int tenths = -32768; tenths <= 32767; ++tenths) {
    const int magnitude = tenths < 0 ? -tenths : tenths;
    std::string expected =
        (tenths < 0 ? "-" : "") + std::to_string(magnitude / 10) + "." + std::to_string(magnitude % 10);
    const Measurement m = DecodeMeasurement(MakeReport(100000, static_cast<std::int16_t>(tenths)));
    ASSERT_EQ(Utf8(FormatValueText(static_cast<double>(m.TemperatureCelsius))), expected);
  }
}

TEST(ValueText, SpecialValuesAndSigns) {
  const struct {
    double Value;
    const char* Text;
  } cases[] = {
      {std::numeric_limits<double>::infinity(), "+Infinity"},
      {-std::numeric_limits<double>::infinity(), "-Infinity"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {-std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {0.0, "0.0"},
      {-0.0, "0.0"},
      {-0.0075, "-0.0"},
      {0.04, "0.0"},
      {0.05000001, "0.1"},
      {1e20, "100000000000000000000.0"},
      {-12345.678, "-12345.7"},
      {std::numeric_limits<double>::denorm_min(), "0.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8(FormatValueText(c.Value)), c.Text) << c.Value;
  const std::string largest = Utf8(FormatValueText(std::numeric_limits<double>::max()));
  EXPECT_EQ(largest.size(), 311u);
  EXPECT_EQ(largest.substr(0, 6), "179769");
  EXPECT_EQ(largest.substr(309), ".0");
}

TEST(ValueText, DecimalPointIgnoresTheProcessLocale) {
  // A German locale writes a decimal comma. ./test makes it where it is
  // missing, so its absence is a failure, not a reason to pass.
#ifdef _WIN32
  const char* const german = "German";
#else
  const char* const german = "de_DE.UTF-8";
#endif
  ASSERT_NE(std::setlocale(LC_ALL, german), nullptr) << german << " is not installed";
  const bool comma = std::string(std::localeconv()->decimal_point) == ",";
  EXPECT_TRUE(comma) << german << " has no decimal comma";
  EXPECT_EQ(Utf8(FormatValueText(1013.3)), "1013.3");
  std::setlocale(LC_ALL, "C");
}

TEST(ValueText, RoundingWrapsToSixteenBits) {
  EXPECT_EQ(RoundPressureMmHg(-0.75004), 65535);
  EXPECT_EQ(RoundPressureMmHg(749.5), 750);  // tie to even
  EXPECT_EQ(RoundPressureMmHg(750.5), 750);
  EXPECT_EQ(RoundPressureMmHg(-0.5), 0);
  EXPECT_EQ(RoundPressureMmHg(65536.0), 0);
  EXPECT_EQ(RoundPressureMmHg(-16106986.0), 14870);
}

}  // namespace
