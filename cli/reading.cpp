#include "cli/reading.h"

#include <cstring>
#include <string>

#include "hid/hid_api.h"
#include "hid/hid_device.h"
#include "monitor/icon_slot.h"
#include "monitor/report.h"
#include "monitor/sea_level.h"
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

// The path of the handle the poll holds, from the lookup that opened it.
HidDeviceHandle HeldHandle = nullptr;
HidPath HeldPath;

HidDeviceHandle ForwardOpen(std::int32_t productId, std::int32_t vendorId, std::int32_t version, std::int32_t index) {
  HidPath path;
  const HidDeviceHandle handle =
      Underlying == &HidDeviceAccess
          ? FindHidDevice(static_cast<std::uint16_t>(productId), static_cast<std::uint16_t>(vendorId),
                          static_cast<std::int16_t>(version), static_cast<std::uint16_t>(index), &path)
          : Underlying->OpenHidDevice(productId, vendorId, version, index);
  if (handle) {
    HeldHandle = handle;
    HeldPath = path;
  }
  return handle;
}

std::int32_t RecordRead(HidDeviceHandle handle, std::uint8_t* buffer, std::int32_t length) {
  Record.ReadTried = true;
  Record.ReadResult = Underlying->GetFeatureReport(handle, buffer, length);
  if (Record.ReadResult == 1 && length >= BarometerReportLength) std::memcpy(Record.Report, buffer, BarometerReportLength);
  return Record.ReadResult;
}

std::int32_t ForwardClose(HidDeviceHandle handle) {
  if (handle && handle == HeldHandle) {
    HeldHandle = nullptr;
    HeldPath.clear();
  }
  return Underlying->CloseDeviceHandle(handle);
}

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

}  // namespace

void StartReaderOver(const DeviceAccess* device) {
  Underlying = device ? device : &HidDeviceAccess;
  StartMonitor(RecordingAccess, CapturingDisplay);
}

void StartReader() {
  BindHidApi();
  StartReaderOver(nullptr);
}

void StopReader() {
  // The handle goes with the process, as in the window; the library is let go.
  UnbindHidApi();
}

std::string OpenedDevicePath() { return DeviceHandle && DeviceHandle == HeldHandle ? Utf8FromPath(HeldPath) : ""; }

std::string Utf8FromPath(const HidPath& path) {
#ifdef _WIN32
  return Utf8FromUi(path.c_str());
#else
  return path;
#endif
}

bool IsBarometer(const HidInterfaceInfo& info) {
  return info.Identified && info.Attributes.VendorID == BarometerVendorId &&
         info.Attributes.ProductID == BarometerProductId;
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

void AddSeaLevel(Reading& r, double elevationMetres) {
  if (r.Status != ReadingStatus::Read) return;
  const double pa = SeaLevelPressure(r.PressurePascals, elevationMetres);
  r.SeaLevel = true;
  r.Elevation = Utf8FromUi(FormatValueText(elevationMetres).c_str());
  if (r.Elevation.size() > 2 && r.Elevation.compare(r.Elevation.size() - 2, 2, ".0") == 0) {
    r.Elevation.resize(r.Elevation.size() - 2);
  }
  r.SeaLevelPascals = pa;
  r.SeaLevelMmHg = Utf8FromUi(FormatValueText(pa * MmHgPerPascal).c_str());
  r.SeaLevelHpa = Utf8FromUi(FormatValueText(pa / PascalsPerHectopascal).c_str());
  r.TendencySlot = TendencyForPressure(RoundPressureMmHg(pa * MmHgPerPascal)).Slot;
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
