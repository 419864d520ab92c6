#include "monitor/fall_warning.h"

#include <algorithm>

FallChange UpdateFallWarning(FallWarning& w, const ThreeHourTendency& change) {
  if (!w.Enabled || !change.Known) return FallChange::None;
  // The change as shown, so the warning agrees with the words beside it.
  const std::int32_t fall = -change.ChangeTenthsHpa;
  if (!w.Falling && fall >= w.WarnTenths) {
    w.Falling = true;
    return FallChange::Began;
  }
  if (w.Falling && fall < w.EasedTenths) {
    w.Falling = false;
    return FallChange::Eased;
  }
  return FallChange::None;
}

std::optional<FallWarning> ParseFallWarning(const std::string& text) {
  FallWarning w;
  if (text == "off") {
    w.Enabled = false;
    return w;
  }
  // Digits, then at most one decimal: the change itself has no more.
  std::int32_t tenths = 0;
  std::size_t at = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9' && at < 3; ++at)
    tenths = tenths * 10 + (text[at] - '0');
  if (at == 0) return std::nullopt;
  tenths *= 10;
  if (at < text.size() && text[at] == '.') {
    if (at + 2 != text.size() || text[at + 1] < '0' || text[at + 1] > '9') return std::nullopt;
    tenths += text[at + 1] - '0';
    at += 2;
  }
  if (at != text.size()) return std::nullopt;
  if (tenths < FallWarningLeastHpa * 10 || tenths > FallWarningMostHpa * 10) return std::nullopt;
  w.WarnTenths = tenths;
  w.EasedTenths = std::max<std::int32_t>(tenths - FallEasingGapTenths, 1);
  return w;
}
