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

TEST(Tendency, EachWeatherSlotHasItsNameAndTextAndThePlugsNone) {
  const struct {
    std::int32_t Slot;
    const char* Key;
    const UiChar* Text;
  } cases[] = {
      {2, "clear", TendencyClearText},
      {3, "partly_cloudy", TendencyPartlyCloudyText},
      {4, "cloudy", TendencyCloudyText},
      {5, "rain_likely", TendencyRainLikelyText},
  };
  for (const auto& c : cases) {
    const WeatherTendency* t = TendencyOfSlot(c.Slot);
    ASSERT_NE(t, nullptr) << c.Slot;
    EXPECT_STREQ(t->Key, c.Key);
    EXPECT_EQ(t->Text, c.Text);
  }
  EXPECT_EQ(TendencyOfSlot(0), nullptr);
  EXPECT_EQ(TendencyOfSlot(1), nullptr);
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
