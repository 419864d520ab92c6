#pragma once
// The once-a-second poll and the connection state it keeps.
#include <cstdint>
#include <optional>

#include "monitor/device_access.h"
#include "monitor/report.h"
#include "monitor/texts.h"
#include "monitor/ui_text.h"
#include "resources/usb_ids.h"

inline constexpr std::uint32_t PollIntervalMs = 1000;
inline constexpr std::int16_t AnyVersion = -1;

// Value field numbers of the main window.
inline constexpr std::int32_t PressureMmHgField = 1;
inline constexpr std::int32_t PressureHpaField = 4;
inline constexpr std::int32_t AltitudeField = 7;
inline constexpr std::int32_t TemperatureField = 10;

// What the poll needs of the window.
struct MonitorDisplay {
  void (*SetValueText)(std::int32_t field, const UiChar* text);
  void (*ShowStatusIcon)(std::int32_t slot);
  // What the tooltip tells, and the text to show: the state's own
  // (StatusTipText), the weather's with the pressure it was chosen from.
  void (*SetStatusTooltip)(StatusTip tip, const UiChar* text);
};

// Connection state, one for the whole run.
extern std::int32_t DevicePresent;
extern HidDeviceHandle DeviceHandle;
extern std::int32_t DisplayedIcon;

// Chooses the device and window the poll works through and puts the
// connection state back to its start: nothing present, nothing open, grey plug.
void StartMonitor(const DeviceAccess& device, const MonitorDisplay& display);

// With the station's elevation the pressure rows, the weather picture and its
// tooltip are of the pressure reduced to sea level; without it (the default)
// they are of the barometer's own reading. Kept across StartMonitor.
void ShowSeaLevelPressure(std::optional<double> elevationMetres);

// The user's correction in pascals, added to each reading's pressure before
// anything else uses it; the weather tooltip then names it. 0 (the default)
// for none. Kept across StartMonitor.
void SetPressureOffset(std::int32_t pascals);

// What one poll came to. A barometer the lookup could not open counts as
// absent: only the list of interfaces tells the two apart.
enum class PollOutcome {
  Absent,      // no barometer
  CannotOpen,  // present, but it could not be opened
  ReadFailed,  // open, but the feature read failed
  Read,        // a report was read and decoded
};
struct PollResult {
  PollOutcome Outcome = PollOutcome::Absent;
  Measurement Values{};  // when Read
};

// The poll's connection steps (open on arrival, close on leaving, open again
// after a failed open, give up a handle whose read failed) and its read. It
// shows the plug and its tooltip, never the values.
PollResult PollConnection();
// One poll of the window: the connection steps, then the values and picture.
void PollDevice();
// Told of each reading once the window shows it, e.g. to log it; null (as
// by default) for nothing.
extern void (*MeasurementShown)(const Measurement& measurement);
// The feature report read through the device table and decoded; nothing
// when the read failed.
std::optional<Measurement> ReadMeasurement(HidDeviceHandle handle);
// The four value texts and the weather picture of a measurement.
void ShowMeasurement(const Measurement& m);
