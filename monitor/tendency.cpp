#include "monitor/tendency.h"

#include <iterator>

#include "monitor/icon_slot.h"

namespace {

struct TendencyRow {
  std::uint16_t LowestMmHg;
  WeatherTendency Tendency;
};

// Highest threshold first; the first that holds decides.
constexpr TendencyRow TendencyTable[] = {
    {770, {IconClear, StatusTip::Clear, "clear"}},
    {750, {IconPartlyCloudy, StatusTip::PartlyCloudy, "partly_cloudy"}},
    {740, {IconCloudy, StatusTip::Cloudy, "cloudy"}},
    {0, {IconRainLikely, StatusTip::RainLikely, "rain_likely"}},
};

// The last row holds for every pressure, so the search always ends on a row.
static_assert(TendencyTable[std::size(TendencyTable) - 1].LowestMmHg == 0);

}  // namespace

WeatherTendency TendencyForPressure(std::uint16_t pressureMmHg) {
  const TendencyRow* row = TendencyTable;
  while (pressureMmHg < row->LowestMmHg) ++row;
  return row->Tendency;
}

const WeatherTendency* TendencyOfSlot(std::int32_t slot) {
  for (const TendencyRow& row : TendencyTable) {
    if (row.Tendency.Slot == slot) return &row.Tendency;
  }
  return nullptr;
}

void ShowWeatherTendency(std::uint16_t pressureMmHg, std::int32_t& displayedIcon,
                         void (*showStatusIcon)(std::int32_t slot),
                         void (*setStatusTooltip)(StatusTip tip, const UiChar* text)) {
  const WeatherTendency tendency = TendencyForPressure(pressureMmHg);
  if (tendency.Slot == displayedIcon) return;
  displayedIcon = tendency.Slot;
  showStatusIcon(tendency.Slot);
  setStatusTooltip(tendency.Tip, StatusTipText(tendency.Tip));
}
