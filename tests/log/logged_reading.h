#pragma once
// The reading the log's and the reader's tests write.
#include "monitor/reading.h"

// 100000 Pa at 23.5 degrees, the partly cloudy picture; its row's values are
// ",100000,750.0,1000.0,110.9,23.5".
inline Reading LoggedReading() {
  Reading r;
  r.Status = PollOutcome::Read;
  r.PressurePascals = 100000;
  r.PressureMmHg = 750.04;
  r.PressureHpa = 1000.0;
  r.AltitudeMetres = 110.88;
  r.TemperatureCelsius = 23.5f;
  r.TendencySlot = 3;
  return r;
}
