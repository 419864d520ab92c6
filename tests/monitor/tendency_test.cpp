#include "monitor/tendency.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "monitor/texts.h"
#include "tests/test_text.h"

namespace {

TEST(Tendency, ThresholdsFromTheTop) {
  const struct {
    std::uint16_t MmHg;
    std::int32_t Slot;
    const UiChar* Text;
  } cases[] = {
      {65535, 2, TendencyClearText},      {770, 2, TendencyClearText},    {769, 3, TendencyPartlyCloudyText},
      {750, 3, TendencyPartlyCloudyText}, {749, 4, TendencyCloudyText},   {740, 4, TendencyCloudyText},
      {739, 5, TendencyRainLikelyText},   {0, 5, TendencyRainLikelyText},
  };
  for (const auto& c : cases) {
    const WeatherTendency t = TendencyForPressure(c.MmHg);
    EXPECT_EQ(t.Slot, c.Slot) << c.MmHg;
    EXPECT_EQ(t.Text, c.Text) << c.MmHg;
  }
  EXPECT_EQ(Utf8(TendencyClearText), "Ясно");
  EXPECT_EQ(Utf8(TendencyPartlyCloudyText), "Малооблачно");
  EXPECT_EQ(Utf8(TendencyCloudyText), "Облачно");
  EXPECT_EQ(Utf8(TendencyRainLikelyText), "Облачно, возможны осадки");
}

std::vector<std::string> Calls;
void RecordIcon(std::int32_t slot) { Calls.push_back("icon " + std::to_string(slot)); }
void RecordTooltip(const UiChar* text) { Calls.push_back("tip " + Utf8(text)); }

TEST(Tendency, PictureAndTooltipChangeOnlyWithTheSlot) {
  Calls.clear();
  std::int32_t displayed = 1;  // just connected: any pressure shows its picture
  ShowWeatherTendency(760, displayed, RecordIcon, RecordTooltip);
  ShowWeatherTendency(765, displayed, RecordIcon, RecordTooltip);
  ShowWeatherTendency(749, displayed, RecordIcon, RecordTooltip);
  ShowWeatherTendency(750, displayed, RecordIcon, RecordTooltip);
  ShowWeatherTendency(749, displayed, RecordIcon, RecordTooltip);
  const std::vector<std::string> expected = {
      "icon 3", "tip Малооблачно", "icon 4", "tip Облачно", "icon 3", "tip Малооблачно", "icon 4", "tip Облачно",
  };
  EXPECT_EQ(Calls, expected);
  EXPECT_EQ(displayed, 4);
}

}  // namespace
