#include "monitor/poll.h"

#include "monitor/icon_slot.h"
#include "monitor/pressure_offset.h"
#include "monitor/report.h"
#include "monitor/sea_level.h"
#include "monitor/tendency.h"
#include "monitor/texts.h"

std::int32_t DevicePresent = 0;
HidDeviceHandle DeviceHandle = nullptr;
std::int32_t DisplayedIcon = IconDisconnected;
void (*MeasurementShown)(const Measurement& measurement) = nullptr;

namespace {

const DeviceAccess* Device = nullptr;
const MonitorDisplay* Display = nullptr;

std::optional<double> SeaLevelElevation;
std::int32_t PressureOffsetPascals = 0;

// The weather tooltip then says which pressure it was chosen from, and the
// offset in force. The window may keep the text's address, so the text lives
// on here.
UiString QualifiedTooltip;
void SetQualifiedTooltip(StatusTip tip, const UiChar* text) {
  QualifiedTooltip = text;
  if (SeaLevelElevation) QualifiedTooltip += SeaLevelTooltipSuffixText;
  if (PressureOffsetPascals != 0) {
    QualifiedTooltip += PressureOffsetLeadText;
    for (const char c : PressureOffsetText(PressureOffsetPascals)) QualifiedTooltip += static_cast<UiChar>(c);
    QualifiedTooltip += UiString(UI_TEXT(" ")) + HpaUnitText + UI_TEXT(")");
  }
  Display->SetStatusTooltip(tip, QualifiedTooltip.c_str());
}

constexpr std::int32_t ValueFields[] = {PressureMmHgField, PressureHpaField, AltitudeField, TemperatureField};

std::int32_t BarometerPresent() {
  return Device->IsHidDevicePresent(BarometerProductId, BarometerVendorId, AnyVersion, 0);
}

HidDeviceHandle OpenBarometer() { return Device->OpenHidDevice(BarometerProductId, BarometerVendorId, AnyVersion, 0); }

}  // namespace

void StartMonitor(const DeviceAccess& device, const MonitorDisplay& display) {
  Device = &device;
  Display = &display;
  DevicePresent = 0;
  DeviceHandle = nullptr;
  DisplayedIcon = IconDisconnected;
}

void ShowSeaLevelPressure(std::optional<double> elevationMetres) { SeaLevelElevation = elevationMetres; }

void SetPressureOffset(std::int32_t pascals) { PressureOffsetPascals = pascals; }

PollResult PollConnection() {
  std::int32_t present = BarometerPresent();
  // On arrival, and again after an open that failed earlier: a busy or slow
  // device must not leave the window stuck on the blue plug until the user
  // replugs it.
  if (present != 0 && DeviceHandle == nullptr) {
    DeviceHandle = OpenBarometer();
    // An open that fails may be an unplug at that very moment: a barometer
    // no longer there is absent, not one that cannot be opened.
    if (DeviceHandle == nullptr) present = BarometerPresent();
  }
  if (present != DevicePresent) {
    DevicePresent = present;
    if (present != 0) {
      Display->ShowStatusIcon(IconConnected);
      Display->SetStatusTooltip(StatusTip::Connected, StatusTipText(StatusTip::Connected));
      DisplayedIcon = IconConnected;
    } else {
      Device->CloseDeviceHandle(DeviceHandle);
      DeviceHandle = nullptr;
      Display->ShowStatusIcon(IconDisconnected);
      Display->SetStatusTooltip(StatusTip::Disconnected, StatusTipText(StatusTip::Disconnected));
      DisplayedIcon = IconDisconnected;
      for (const std::int32_t field : ValueFields) Display->SetValueText(field, UI_TEXT(""));
    }
  }
  if (present == 0) return {PollOutcome::Absent};
  if (DeviceHandle == nullptr) return {PollOutcome::CannotOpen};
  const std::optional<Measurement> m = ReadMeasurement(DeviceHandle);
  if (!m) {
    // A handle whose reads fail may belong to a barometer that was pulled out
    // and plugged in again between two polls: presence never changed, but the
    // old handle is dead for good. Let it go; the next poll opens afresh.
    Device->CloseDeviceHandle(DeviceHandle);
    DeviceHandle = nullptr;
    return {PollOutcome::ReadFailed};
  }
  return {PollOutcome::Read, *m};
}

void PollDevice() {
  const PollResult result = PollConnection();
  if (result.Outcome == PollOutcome::Read) ShowMeasurement(result.Values);
}

std::optional<Measurement> ReadMeasurement(HidDeviceHandle handle) {
  std::uint8_t buffer[BarometerReportLength] = {};
  if (Device->GetFeatureReport(handle, buffer, BarometerReportLength) != 1) return std::nullopt;
  return DecodeMeasurement(buffer, PressureOffsetPascals);
}

void ShowMeasurement(const Measurement& m) {
  double mmHg = m.PressureMmHg;
  double hpa = m.PressureHpa;
  void (*setTooltip)(StatusTip, const UiChar*) = Display->SetStatusTooltip;
  if (SeaLevelElevation) {
    const double pa = SeaLevelPressure(m.PressurePascals, *SeaLevelElevation);
    mmHg = pa * MmHgPerPascal;
    hpa = pa / PascalsPerHectopascal;
  }
  if (SeaLevelElevation || PressureOffsetPascals != 0) setTooltip = SetQualifiedTooltip;
  Display->SetValueText(PressureMmHgField, FormatValueText(mmHg).c_str());
  Display->SetValueText(PressureHpaField, FormatValueText(hpa).c_str());
  Display->SetValueText(AltitudeField, FormatValueText(m.AltitudeMetres).c_str());
  Display->SetValueText(TemperatureField, FormatValueText(static_cast<double>(m.TemperatureCelsius)).c_str());
  ShowWeatherTendency(RoundPressureMmHg(mmHg), DisplayedIcon, Display->ShowStatusIcon, setTooltip);
  // The log keeps what the barometer measured, at sea level or not.
  if (MeasurementShown) MeasurementShown(m);
}
