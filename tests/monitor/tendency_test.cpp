#include "monitor/tendency.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "monitor/texts.h"
#include "tests/test_text.h"
#include "tests/tip_names.h"

namespace {

TEST(Tendency, ThresholdsFromTheTop) {
  const struct {
    std::uint16_t MmHg;
    std::int32_t Slot;
    StatusTip Tip;
  } cases[] = {
      {65535, 2, StatusTip::Clear},      {770, 2, StatusTip::Clear},    {769, 3, StatusTip::PartlyCloudy},
      {750, 3, StatusTip::PartlyCloudy}, {749, 4, StatusTip::Cloudy},   {740, 4, StatusTip::Cloudy},
      {739, 5, StatusTip::RainLikely},   {0, 5, StatusTip::RainLikely},
  };
  for (const auto& c : cases) {
    const WeatherTendency t = TendencyForPressure(c.MmHg);
    EXPECT_EQ(t.Slot, c.Slot) << c.MmHg;
    EXPECT_EQ(t.Tip, c.Tip) << c.MmHg;
  }
}

TEST(Tendency, EachTooltipStateHasItsOwnText) {
  const struct {
    StatusTip Tip;
    const char* Text;
  } cases[] = {
      {StatusTip::Disconnected, "Устройство не подключено"},
      {StatusTip::Connected, "Устройство подключено"},
      {StatusTip::Clear, "Ясно"},
      {StatusTip::PartlyCloudy, "Малооблачно"},
      {StatusTip::Cloudy, "Облачно"},
      {StatusTip::RainLikely, "Облачно, возможны осадки"},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8(StatusTipText(c.Tip)), c.Text) << TipName(c.Tip);
}

TEST(Tendency, EachWeatherSlotHasItsNameAndTextAndThePlugsNone) {
  const struct {
    std::int32_t Slot;
    const char* Key;
    StatusTip Tip;
  } cases[] = {
      {2, "clear", StatusTip::Clear},
      {3, "partly_cloudy", StatusTip::PartlyCloudy},
      {4, "cloudy", StatusTip::Cloudy},
      {5, "rain_likely", StatusTip::RainLikely},
  };
  for (const auto& c : cases) {
    const WeatherTendency* t = TendencyOfSlot(c.Slot);
    ASSERT_NE(t, nullptr) << c.Slot;
    EXPECT_STREQ(t->Key, c.Key);
    EXPECT_EQ(t->Tip, c.Tip);
  }
  EXPECT_EQ(TendencyOfSlot(0), nullptr);
  EXPECT_EQ(TendencyOfSlot(1), nullptr);
}

std::vector<std::string> Calls;
void RecordIcon(std::int32_t slot) { Calls.push_back("icon " + std::to_string(slot)); }
void RecordTooltip(StatusTip tip, const UiChar* text) {
  Calls.push_back(std::string("tip ") + TipName(tip) + ": " + Utf8(text));
}

TEST(Tendency, PictureAndTooltipChangeOnlyWithTheSlot) {
  Calls.clear();
  std::int32_t displayed = 1;  // just connected: any pressure shows its picture
  ShowWeatherTendency(760, displayed, RecordIcon, RecordTooltip);
  ShowWeatherTendency(765, displayed, RecordIcon, RecordTooltip);
  ShowWeatherTendency(749, displayed, RecordIcon, RecordTooltip);
  ShowWeatherTendency(750, displayed, RecordIcon, RecordTooltip);
  ShowWeatherTendency(749, displayed, RecordIcon, RecordTooltip);
  const std::vector<std::string> expected = {
      "icon 3", "tip partly_cloudy: Малооблачно", "icon 4", "tip cloudy: Облачно",
      "icon 3", "tip partly_cloudy: Малооблачно", "icon 4", "tip cloudy: Облачно",
  };
  EXPECT_EQ(Calls, expected);
  EXPECT_EQ(displayed, 4);
}

}  // namespace
