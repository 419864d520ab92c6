#include "cli/reading.h"

#include <string>
#include <type_traits>

#include "cli/system.h"
#include "hid/hid_api.h"
#include "hid/hid_device.h"
#include "monitor/report.h"
#include "monitor/sea_level.h"
#include "monitor/tendency.h"

namespace {

// The values, the plug and the picture are the window's business.
void IgnoreValueText(std::int32_t, const UiChar*) {}
void IgnoreIcon(std::int32_t) {}
void IgnoreTooltip(StatusTip, const UiChar*) {}

const MonitorDisplay SilentDisplay = {IgnoreValueText, IgnoreIcon, IgnoreTooltip};

std::string TextOf(double value) { return Utf8FromUi(FormatValueText(value).c_str()); }

}  // namespace

void StartReaderOver(const DeviceAccess* device) { StartMonitor(device ? *device : HidDeviceAccess, SilentDisplay); }

void StartReader() {
  BindHidApi();
  StartReaderOver(nullptr);
}

void StopReader() {
  // The handle goes with the process, as in the window; the library is let go.
  UnbindHidApi();
}

// Device paths are in the window's character type on both platforms.
static_assert(std::is_same_v<HidPathChar, UiChar>);
std::string Utf8FromPath(const HidPath& path) { return Utf8FromUi(path.c_str()); }

bool IsBarometer(const HidInterfaceInfo& info) {
  return info.Identified && info.Attributes.VendorID == BarometerVendorId &&
         info.Attributes.ProductID == BarometerProductId;
}

Reading PollReading() {
  const PollResult poll = PollConnection();
  Reading r;
  r.Status = poll.Outcome;
  if (r.Status == PollOutcome::Absent) {
    for (const HidInterfaceInfo& i : ListHidInterfaces()) {
      if (IsBarometer(i)) r.Status = PollOutcome::CannotOpen;
    }
  }
  if (r.Status != PollOutcome::Read) return r;
  Reading read = ReadingOf(poll.Values);
  read.DevicePath = Utf8FromPath(OpenedHidDevicePath(DeviceHandle));
  return read;
}

Reading ReadingOf(const Measurement& m) {
  Reading r;
  r.Status = PollOutcome::Read;
  r.PressurePascals = m.PressurePascals;
  r.PressureMmHg = TextOf(m.PressureMmHg);
  r.PressureHpa = TextOf(m.PressureHpa);
  r.Altitude = TextOf(m.AltitudeMetres);
  r.Temperature = TextOf(static_cast<double>(m.TemperatureCelsius));
  r.TendencySlot = TendencyForPressure(RoundPressureMmHg(m.PressureMmHg)).Slot;
  return r;
}

void AddSeaLevel(Reading& r, double elevationMetres) {
  if (r.Status != PollOutcome::Read) return;
  const double pa = SeaLevelPressure(r.PressurePascals, elevationMetres);
  r.SeaLevel = true;
  r.Elevation = TextOf(elevationMetres);
  if (r.Elevation.size() > 2 && r.Elevation.compare(r.Elevation.size() - 2, 2, ".0") == 0) {
    r.Elevation.resize(r.Elevation.size() - 2);
  }
  r.SeaLevelPascals = pa;
  r.SeaLevelMmHg = TextOf(pa * MmHgPerPascal);
  r.SeaLevelHpa = TextOf(pa / PascalsPerHectopascal);
  r.TendencySlot = TendencyForPressure(RoundPressureMmHg(pa * MmHgPerPascal)).Slot;
}

const char* TendencyName(std::int32_t slot) {
  const WeatherTendency* tendency = TendencyOfSlot(slot);
  return tendency ? tendency->Key : "";
}

std::string TendencyText(std::int32_t slot) {
  const WeatherTendency* tendency = TendencyOfSlot(slot);
  return tendency ? Utf8FromUi(StatusTipText(tendency->Tip)) : "";
}
