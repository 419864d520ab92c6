#include "cli/reading.h"

#include <cstring>
#include <map>
#include <string>

#include "cli/hid_list.h"
#include "hid/hid_api.h"
#include "hid/hid_device.h"
#include "hid/hid_platform.h"
#include "monitor/icon_slot.h"
#include "monitor/report.h"
#include "monitor/tendency.h"
#include "monitor/texts.h"

namespace {

const DeviceAccess* Underlying = &HidDeviceAccess;

// What the poll did with the device this time.
struct PollRecord {
  std::int32_t Present = 0;
  bool ReadTried = false;
  std::int32_t ReadResult = 0;
  std::uint8_t Report[BarometerReportLength] = {};
  std::string Fields[4];
};
PollRecord Record;

std::int32_t RecordPresence(std::int32_t productId, std::int32_t vendorId, std::int32_t version, std::int32_t index) {
  Record.Present = Underlying->IsHidDevicePresent(productId, vendorId, version, index);
  return Record.Present;
}

HidDeviceHandle ForwardOpen(std::int32_t productId, std::int32_t vendorId, std::int32_t version, std::int32_t index) {
  return Underlying->OpenHidDevice(productId, vendorId, version, index);
}

std::int32_t RecordRead(HidDeviceHandle handle, std::uint8_t* buffer, std::int32_t length) {
  Record.ReadTried = true;
  Record.ReadResult = Underlying->GetFeatureReport(handle, buffer, length);
  if (Record.ReadResult == 1 && length >= BarometerReportLength) std::memcpy(Record.Report, buffer, BarometerReportLength);
  return Record.ReadResult;
}

std::int32_t ForwardClose(HidDeviceHandle handle) { return Underlying->CloseDeviceHandle(handle); }

const DeviceAccess RecordingAccess = {RecordPresence, ForwardOpen, RecordRead, ForwardClose};

int FieldIndex(std::int32_t field) {
  switch (field) {
    case PressureMmHgField: return 0;
    case PressureHpaField: return 1;
    case AltitudeField: return 2;
    case TemperatureField: return 3;
    default: return -1;
  }
}

void KeepValueText(std::int32_t field, const UiChar* text) {
  const int at = FieldIndex(field);
  if (at >= 0) Record.Fields[at] = Utf8FromUi(text);
}

// The picture is the window's business; the tendency comes from the report.
void IgnoreIcon(std::int32_t) {}
void IgnoreTooltip(const UiChar*) {}

const MonitorDisplay CapturingDisplay = {KeepValueText, IgnoreIcon, IgnoreTooltip};

// The path of every device the lookup opened and still holds, so the path
// of the barometer's handle can be told.
using Path = std::basic_string<HidPathChar>;
HidPlatform Native;
HidPlatform Remembering;
std::map<HidDeviceHandle, Path> OpenPaths;

HidDeviceHandle RememberOpen(const HidPathChar* path) {
  const HidDeviceHandle handle = Native.OpenPath(path);
  if (handle) OpenPaths[handle] = path;
  return handle;
}

int ForgetClose(HidDeviceHandle handle) {
  OpenPaths.erase(handle);
  return Native.CloseDevice(handle);
}

std::string Utf8FromPath(const Path& path) {
#ifdef _WIN32
  return Utf8FromUi(path.c_str());
#else
  return path;
#endif
}

}  // namespace

void StartReaderOver(const DeviceAccess* device) {
  Underlying = device ? device : &HidDeviceAccess;
  StartMonitor(RecordingAccess, CapturingDisplay);
}

void StartReader() {
  BindHidApi();
  Native = NativeHidPlatform();
  Remembering = Native;
  Remembering.OpenPath = RememberOpen;
  Remembering.CloseDevice = ForgetClose;
  SetHidPlatform(&Remembering);
  StartReaderOver(nullptr);
}

void StopReader() {
  // The handle goes with the process, as in the window; the library is let go.
  UnbindHidApi();
}

std::string OpenedDevicePath() {
  const auto found = OpenPaths.find(DeviceHandle);
  return found == OpenPaths.end() ? std::string() : Utf8FromPath(found->second);
}

Reading PollReading() {
  Record = PollRecord{};
  PollDevice();
  Reading r;
  r.ReadTried = Record.ReadTried;
  if (!Record.Present) {
    // The lookup counts a barometer that cannot be opened as absent; the
    // list of interfaces tells the two apart.
    r.Status = ReadingStatus::Absent;
    for (const HidInterfaceInfo& i : ListHidInterfaces()) {
      if (IsBarometer(i)) r.Status = ReadingStatus::CannotOpen;
    }
  } else if (!Record.ReadTried) {
    r.Status = ReadingStatus::CannotOpen;
  } else if (Record.ReadResult != 1) {
    r.Status = ReadingStatus::ReadFailed;
  } else {
    r.Status = ReadingStatus::Read;
    const BarometerReport report = ParseBarometerReport(Record.Report);
    const Measurement m = DecodeMeasurement(Record.Report);
    r.PressurePascals = report.PressurePascals;
    r.PressureMmHg = Record.Fields[0];
    r.PressureHpa = Record.Fields[1];
    r.Altitude = Record.Fields[2];
    r.Temperature = Record.Fields[3];
    r.TendencySlot = TendencyForPressure(RoundPressureMmHg(m.PressureMmHg)).Slot;
    r.DevicePath = OpenedDevicePath();
  }
  return r;
}

const char* TendencyName(std::int32_t slot) {
  switch (slot) {
    case IconClear: return "clear";
    case IconPartlyCloudy: return "partly_cloudy";
    case IconCloudy: return "cloudy";
    case IconRainLikely: return "rain_likely";
    default: return "";
  }
}

std::string TendencyText(std::int32_t slot) {
  switch (slot) {
    case IconClear: return Utf8FromUi(TendencyClearText);
    case IconPartlyCloudy: return Utf8FromUi(TendencyPartlyCloudyText);
    case IconCloudy: return Utf8FromUi(TendencyCloudyText);
    case IconRainLikely: return Utf8FromUi(TendencyRainLikelyText);
    default: return "";
  }
}
