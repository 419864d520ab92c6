// Any report the device delivers goes through the poll's read path: every
// text that reaches the window must be one of the allowed forms.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "monitor/icon_slot.h"
#include "monitor/poll.h"
#include "monitor/report.h"

namespace {

const std::uint8_t* Input = nullptr;
std::size_t InputSize = 0;
int Fields = 0;

bool IsValueText(std::string_view text) {
  if (text == "NaN" || text == "+Infinity" || text == "-Infinity") return true;
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
  const std::size_t point = text.find('.');
  if (point == std::string_view::npos || point == 0 || point + 2 != text.size()) return false;
  if (text[0] == '0' && point != 1) return false;  // no leading zeros
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i != point && (text[i] < '0' || text[i] > '9')) return false;
  }
  return true;
}

void Check(bool condition) {
  if (!condition) std::abort();
}

std::int32_t Present(std::int32_t, std::int32_t, std::int32_t, std::int32_t) { return 1; }
HidDeviceHandle Open(std::int32_t, std::int32_t, std::int32_t, std::int32_t) {
  static int device;
  return &device;
}
std::int32_t Read(HidDeviceHandle, std::uint8_t* buffer, std::int32_t length) {
  const std::size_t n = InputSize < static_cast<std::size_t>(length) ? InputSize : static_cast<std::size_t>(length);
  if (n) std::memcpy(buffer, Input, n);
  return 1;
}
std::int32_t Close(HidDeviceHandle) { return 1; }

void SetText(std::int32_t field, const UiChar* text) {
  Check(field == PressureMmHgField || field == PressureHpaField || field == AltitudeField || field == TemperatureField);
#ifndef _WIN32
  Check(IsValueText(text));
#endif
  ++Fields;
}
void ShowIcon(std::int32_t slot) { Check(slot >= IconClear && slot <= IconRainLikely); }
void SetTooltip(StatusTip, const UiChar* text) { Check(text != nullptr && *text != 0); }

const DeviceAccess Device = {Present, Open, Read, Close};
const MonitorDisplay Display = {SetText, ShowIcon, SetTooltip};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input = data;
  InputSize = size;
  Fields = 0;
  // Byte 7, which the report leaves unused, says whether and how high the
  // window stands, so the sea-level path gets the same bytes.
  if (size > 7 && data[7] != 0) {
    ShowSeaLevelPressure(std::min(9000.0, -500.0 + 40.0 * (data[7] - 1)));
  } else {
    ShowSeaLevelPressure(std::nullopt);
  }
  StartMonitor(Device, Display);
  DisplayedIcon = IconConnected;  // as after a connect, so the tendency is always shown
  DevicePresent = 1;
  DeviceHandle = Open(0, 0, 0, 0);
  PollDevice();
  Check(Fields == 4);
  Check(DisplayedIcon >= IconClear && DisplayedIcon <= IconRainLikely);
  return 0;
}
