#include "cli/reading.h"

#include <string>
#include <type_traits>

#include "system/system.h"
#include "hid/hid_api.h"
#include "hid/hid_device.h"
#include "monitor/tendency.h"

namespace {

// The values, the plug and the picture are the window's business.
void IgnoreValueText(std::int32_t, const UiChar*) {}
void IgnoreIcon(std::int32_t) {}
void IgnoreTooltip(StatusTip, const UiChar*) {}

const MonitorDisplay SilentDisplay = {IgnoreValueText, IgnoreIcon, IgnoreTooltip};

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

const char* TendencyName(std::int32_t slot) {
  const WeatherTendency* tendency = TendencyOfSlot(slot);
  return tendency ? tendency->Key : "";
}

std::string TendencyText(std::int32_t slot) {
  const WeatherTendency* tendency = TendencyOfSlot(slot);
  return tendency ? Utf8FromUi(StatusTipText(tendency->Tip)) : "";
}
