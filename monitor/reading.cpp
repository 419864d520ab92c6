/*
 * Turns a decoded measurement into a reading whose weather picture follows the station pressure,
 * until a sea-level step replaces it.
 */
#include "monitor/reading.h"

#include "monitor/sea_level.h"
#include "monitor/tendency.h"

Reading ReadingOf(const Measurement& m) {
  Reading r;
  r.Status = PollOutcome::Read;
  r.PressurePascals = m.PressurePascals;
  r.PressureMmHg = m.PressureMmHg;
  r.PressureHpa = m.PressureHpa;
  r.AltitudeMetres = m.AltitudeMetres;
  r.TemperatureCelsius = m.TemperatureCelsius;
  r.TendencySlot = TendencyForPressure(RoundPressureMmHg(m.PressureMmHg)).Slot;
  return r;
}

void AddSeaLevel(Reading& r, double elevationMetres) {
  if (r.Status != PollOutcome::Read) return;
  const double pa = SeaLevelPressure(r.PressurePascals, elevationMetres);
  r.SeaLevel = true;
  r.ElevationMetres = elevationMetres;
  r.SeaLevelPascals = pa;
  r.SeaLevelMmHg = pa * MmHgPerPascal;
  r.SeaLevelHpa = pa / PascalsPerHectopascal;
  // Overwrites the slot ReadingOf chose; the station's own pressures stay beside the new ones, so
  // a repeated call starts from them again.
  r.TendencySlot = TendencyForPressure(RoundPressureMmHg(r.SeaLevelMmHg)).Slot;
}
