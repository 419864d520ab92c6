#include "monitor/tendency.h"

#include "monitor/icon_slot.h"
#include "monitor/texts.h"

namespace {

struct TendencyRow {
  std::uint16_t LowestMmHg;
  WeatherTendency Tendency;
};

// Highest threshold first; the first that holds decides.
constexpr TendencyRow TendencyTable[] = {
    {770, {IconClear, TendencyClearText}},
    {750, {IconPartlyCloudy, TendencyPartlyCloudyText}},
    {740, {IconCloudy, TendencyCloudyText}},
    {0, {IconRainLikely, TendencyRainLikelyText}},
};

}  // namespace

WeatherTendency TendencyForPressure(std::uint16_t pressureMmHg) {
  for (const TendencyRow& row : TendencyTable) {
    if (pressureMmHg >= row.LowestMmHg) return row.Tendency;
  }
  return TendencyTable[3].Tendency;
}

void ShowWeatherTendency(std::uint16_t pressureMmHg, std::int32_t& displayedIcon,
                         void (*showStatusIcon)(std::int32_t slot),
                         void (*setStatusTooltip)(const UiChar* text)) {
  const WeatherTendency tendency = TendencyForPressure(pressureMmHg);
  if (tendency.Slot == displayedIcon) return;
  displayedIcon = tendency.Slot;
  showStatusIcon(tendency.Slot);
  setStatusTooltip(tendency.Text);
}
