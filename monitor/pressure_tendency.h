#pragma once
// The 3-hour pressure tendency as weather services report it: the amount
// (now minus three hours ago, to 0.1 hPa), its characteristic (WMO code
// table 0200, codes 0 to 8) and the words of marine forecasts. Platform-free,
// for the reader and the window alike.
#include <cstdint>
#include <string>
#include <vector>

inline constexpr std::int64_t TendencySpanSeconds = 3 * 3600;
// Each moment's pressure is the mean of the readings in the minute up to it...
inline constexpr std::int64_t TendencyMeanSeconds = 60;
// ...or, in a sparse log, the row nearest to it within ten minutes. The
// middle only gives the shape: failing that, it is read off the line between
// the rows either side within 45 minutes, so a log of one row an hour still
// has a shape.
inline constexpr std::int64_t TendencyNearestSeconds = 600;
inline constexpr std::int64_t TendencyMiddleNearestSeconds = 2700;
// How far back the history must reach.
inline constexpr std::int64_t TendencyHistorySeconds = TendencySpanSeconds + TendencyNearestSeconds;

// The readings of the last 3 h 10 min, one slot per second. Readings come in
// time order; one that goes back in time is left out, as the log reader does.
struct PressureHistory {
  struct Slot {
    std::int64_t Time;
    double SumPa;
    std::int64_t Count;
  };
  std::vector<Slot> Slots;
  std::int64_t LastTime;
};

void StartPressureHistory(PressureHistory* history);
void AddToPressureHistory(PressureHistory* history, std::int64_t time, double pressurePa);
// Adds the readings of `later`, which all follow those of `history`: the
// same as adding them one by one.
void MergePressureHistory(PressureHistory* history, const PressureHistory& later);

enum class TendencyWord {
  Unknown,
  Steady,
  RisingSlowly,
  Rising,
  RisingQuickly,
  RisingVeryRapidly,
  FallingSlowly,
  Falling,
  FallingQuickly,
  FallingVeryRapidly,
  NowRising,
  NowFalling,
};

struct ThreeHourTendency {
  bool Known = false;
  std::int32_t ChangeTenthsHpa = 0;  // the amount as shown: -24 is -2.4 hPa
  double ChangePa = 0;               // the same before rounding
  int Code = -1;                     // WMO 0-8; -1 when the middle reading is missing
  TendencyWord Word = TendencyWord::Unknown;
};

// From the pressures (Pa) three hours ago, an hour and a half ago and now.
// Every change is judged on its amount rounded to 0.1 hPa, as it is shown.
ThreeHourTendency TendencyFromPressures(double early, double middle, double late);
// The same without the middle: the amount and its word, no code.
ThreeHourTendency TendencyFromEnds(double early, double late);

// The tendency at `now` from the history; readings after `now` do not count.
ThreeHourTendency TendencyAt(const PressureHistory& history, std::int64_t now);

// "steady", "rising_slowly", ... "now_falling"; "" for Unknown.
const char* TendencyWordKey(TendencyWord word);
// The same for people: "rising slowly".
const char* TendencyWordText(TendencyWord word);

// The amount as shown: "-2.4", "+1.5" with `plus`, "0.0" without a sign.
std::string TendencyAmountText(const ThreeHourTendency& t, bool plus);
// "-2.4 hPa, falling (7)": the amount, its word and its code when it has one.
std::string TendencyChangeText(const ThreeHourTendency& t);
