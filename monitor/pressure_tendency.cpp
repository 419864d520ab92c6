#include "monitor/pressure_tendency.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

constexpr std::int64_t HistorySlots = TendencyHistorySeconds + 1;

std::int64_t SlotIndex(std::int64_t t) {
  const std::int64_t m = t % HistorySlots;
  return m < 0 ? m + HistorySlots : m;
}

const PressureHistory::Slot* SlotAt(const PressureHistory& h, std::int64_t t) {
  const PressureHistory::Slot& s = h.Slots[static_cast<std::size_t>(SlotIndex(t))];
  return s.Time == t && s.Count > 0 ? &s : nullptr;
}

// The mean of the readings in (at - 60 s, at], else the row nearest to `at`
// within `reach` (the earlier of two equally near), never after `now`.
bool PressureNear(const PressureHistory& h, std::int64_t at, std::int64_t reach, std::int64_t now, double* pa) {
  double sum = 0;
  std::int64_t count = 0;
  for (std::int64_t t = at - TendencyMeanSeconds + 1; t <= at; ++t) {
    if (const auto* s = SlotAt(h, t)) sum += s->SumPa, count += s->Count;
  }
  if (count > 0) {
    *pa = sum / static_cast<double>(count);
    return true;
  }
  for (std::int64_t d = 1; d <= reach; ++d) {
    const auto* s = SlotAt(h, at - d);
    if (!s && at + d <= now) s = SlotAt(h, at + d);
    if (s) {
      *pa = s->SumPa / static_cast<double>(s->Count);
      return true;
    }
  }
  return false;
}

// The middle only gives the shape: without a reading near it, the line
// between the nearest rows on either side within `reach` stands in.
bool PressureBetween(const PressureHistory& h, std::int64_t at, std::int64_t reach, double* pa) {
  const PressureHistory::Slot *before = nullptr, *after = nullptr;
  std::int64_t b = 0, a = 0;
  for (std::int64_t d = 1; d <= reach && !before; ++d) before = SlotAt(h, b = at - d);
  for (std::int64_t d = 1; d <= reach && !after; ++d) after = SlotAt(h, a = at + d);
  if (!before || !after) return false;
  const double pb = before->SumPa / static_cast<double>(before->Count);
  const double pa2 = after->SumPa / static_cast<double>(after->Count);
  *pa = pb + (pa2 - pb) * static_cast<double>(at - b) / static_cast<double>(a - b);
  return true;
}

// Pascals to whole tenths of a hectopascal, halves away from zero.
std::int32_t Tenths(double pa) { return static_cast<std::int32_t>(std::lround(pa / 10.0)); }

TendencyWord WordOfAmount(std::int32_t tenths) {
  const std::int32_t size = tenths < 0 ? -tenths : tenths;
  if (size == 0) return TendencyWord::Steady;
  const bool up = tenths > 0;
  if (size <= 15) return up ? TendencyWord::RisingSlowly : TendencyWord::FallingSlowly;
  if (size <= 35) return up ? TendencyWord::Rising : TendencyWord::Falling;
  if (size <= 60) return up ? TendencyWord::RisingQuickly : TendencyWord::FallingQuickly;
  return up ? TendencyWord::RisingVeryRapidly : TendencyWord::FallingVeryRapidly;
}

// Code table 0200 from the first half's change a, the second's b and the
// whole n, all in rounded tenths. Two halves of one sign differ in pace when
// they are 0.2 hPa apart or more.
int CharacteristicCode(std::int32_t a, std::int32_t b, std::int32_t n) {
  if (n > 0) {
    if (a > 0 && b < 0) return 0;   // rising, then falling; higher
    if (a > 0 && b == 0) return 1;  // rising, then steady
    if (a <= 0 && b > 0) return 3;  // falling or steady, then rising
    if (a > 0 && b > 0) return b >= a + 2 ? 3 : b + 2 <= a ? 1 : 2;
    return 2;
  }
  if (n < 0) {
    if (a < 0 && b > 0) return 5;   // falling, then rising; lower
    if (a < 0 && b == 0) return 6;  // falling, then steady
    if (a >= 0 && b < 0) return 8;  // steady or rising, then falling
    if (a < 0 && b < 0) return -b >= -a + 2 ? 8 : -b + 2 <= -a ? 6 : 7;
    return 7;
  }
  if (a > 0 && b < 0) return 0;  // up and back down to where it was
  if (a < 0 && b > 0) return 5;  // down and back up
  return 4;
}

struct WordKey {
  TendencyWord Word;
  const char* Key;
  const char* Text;
};

constexpr WordKey WordKeys[] = {
    {TendencyWord::Unknown, "", ""},
    {TendencyWord::Steady, "steady", "steady"},
    {TendencyWord::RisingSlowly, "rising_slowly", "rising slowly"},
    {TendencyWord::Rising, "rising", "rising"},
    {TendencyWord::RisingQuickly, "rising_quickly", "rising quickly"},
    {TendencyWord::RisingVeryRapidly, "rising_very_rapidly", "rising very rapidly"},
    {TendencyWord::FallingSlowly, "falling_slowly", "falling slowly"},
    {TendencyWord::Falling, "falling", "falling"},
    {TendencyWord::FallingQuickly, "falling_quickly", "falling quickly"},
    {TendencyWord::FallingVeryRapidly, "falling_very_rapidly", "falling very rapidly"},
    {TendencyWord::NowRising, "now_rising", "now rising"},
    {TendencyWord::NowFalling, "now_falling", "now falling"},
};

// The table is indexed by the word: each row must sit at its own number.
constexpr bool WordKeysInOrder() {
  for (std::size_t i = 0; i < std::size(WordKeys); ++i) {
    if (static_cast<std::size_t>(WordKeys[i].Word) != i) return false;
  }
  return true;
}
static_assert(WordKeysInOrder() && std::size(WordKeys) == static_cast<std::size_t>(TendencyWord::NowFalling) + 1);

}  // namespace

void StartPressureHistory(PressureHistory* history) {
  history->Slots.assign(static_cast<std::size_t>(HistorySlots), PressureHistory::Slot{INT64_MIN, 0, 0});
  history->LastTime = INT64_MIN;
}

void AddToPressureHistory(PressureHistory* history, std::int64_t time, double pressurePa) {
  if (history->Slots.empty() || time < history->LastTime) return;
  PressureHistory::Slot& slot = history->Slots[static_cast<std::size_t>(SlotIndex(time))];
  if (slot.Time != time) slot = PressureHistory::Slot{time, 0, 0};
  slot.SumPa += pressurePa;
  ++slot.Count;
  history->LastTime = time;
}

void MergePressureHistory(PressureHistory* history, const PressureHistory& later) {
  if (history->Slots.size() != later.Slots.size()) return;
  for (const PressureHistory::Slot& s : later.Slots) {
    if (s.Count == 0 || s.Time < history->LastTime) continue;
    PressureHistory::Slot& slot = history->Slots[static_cast<std::size_t>(SlotIndex(s.Time))];
    if (slot.Time == s.Time) {
      slot.SumPa += s.SumPa;
      slot.Count += s.Count;
    } else {
      slot = s;
    }
  }
  history->LastTime = std::max(history->LastTime, later.LastTime);
}

ThreeHourTendency TendencyFromEnds(double early, double late) {
  ThreeHourTendency t;
  t.Known = true;
  t.ChangePa = late - early;
  t.ChangeTenthsHpa = Tenths(t.ChangePa);
  t.Word = WordOfAmount(t.ChangeTenthsHpa);
  return t;
}

ThreeHourTendency TendencyFromPressures(double early, double middle, double late) {
  ThreeHourTendency t = TendencyFromEnds(early, late);
  const std::int32_t a = Tenths(middle - early), b = Tenths(late - middle);
  t.Code = CharacteristicCode(a, b, t.ChangeTenthsHpa);
  // The direction turned within the three hours.
  if (a > 0 && b < 0) t.Word = TendencyWord::NowFalling;
  if (a < 0 && b > 0) t.Word = TendencyWord::NowRising;
  return t;
}

ThreeHourTendency TendencyAt(const PressureHistory& history, std::int64_t now) {
  if (history.Slots.empty()) return {};
  double early = 0, middle = 0, late = 0;
  if (!PressureNear(history, now, TendencyNearestSeconds, now, &late) ||
      !PressureNear(history, now - TendencySpanSeconds, TendencyNearestSeconds, now, &early)) {
    return {};
  }
  const std::int64_t half = now - TendencySpanSeconds / 2;
  if (!PressureNear(history, half, TendencyNearestSeconds, now, &middle) &&
      !PressureBetween(history, half, TendencyMiddleNearestSeconds, &middle)) {
    return TendencyFromEnds(early, late);
  }
  return TendencyFromPressures(early, middle, late);
}

const char* TendencyWordKey(TendencyWord word) { return WordKeys[static_cast<std::size_t>(word)].Key; }
const char* TendencyWordText(TendencyWord word) { return WordKeys[static_cast<std::size_t>(word)].Text; }

std::string TendencyAmountText(const ThreeHourTendency& t, bool plus) {
  const std::int32_t n = t.ChangeTenthsHpa;
  const std::int32_t size = n < 0 ? -n : n;
  std::string text = std::to_string(size / 10) + '.' + std::to_string(size % 10);
  if (n < 0) return '-' + text;
  return plus && n > 0 ? '+' + text : text;
}

std::string TendencyChangeText(const ThreeHourTendency& t) {
  std::string text = TendencyAmountText(t, true) + " hPa, " + TendencyWordText(t.Word);
  if (t.Code >= 0) text += " (" + std::to_string(t.Code) + ")";
  return text;
}
