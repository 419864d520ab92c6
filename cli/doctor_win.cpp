// doctor on Windows: whether hid.dll and setupapi.dll bound, the HID
// interfaces with vendor and product, and whether the barometer opens.
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/doctor.h"
#include "cli/reading.h"
#include "hid/hid_api_win.h"
#include "hid/hid_device.h"
#include "monitor/poll.h"

namespace {

std::string ModulePath(HMODULE module) {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
  return length ? Utf8FromUi(path) : std::string("(path unknown)");
}

std::string Hex4(unsigned value) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (int shift = 12; shift >= 0; shift -= 4) text += digits[(value >> shift) & 0xF];
  return text;
}

struct Slot {
  const char* Name;
  bool Bound;
};

std::vector<Slot> Slots() {
  return {
#define HID_API_BOUND(module, name) {#name, HidApi.name != nullptr},
      HID_API_ENTRY_POINTS(HID_API_BOUND)
#undef HID_API_BOUND
  };
}

}  // namespace

// Windows tells nothing more than that the open failed.
std::string CannotOpenReason() { return ""; }
bool AccessMayStillCome() { return false; }

int RunDoctor(const DoctorOptions&) {
  DoctorReport report;
  StartReader();

  Step(report, "HID libraries");
  Detail(report, HidApi.HidModule ? "hid.dll: loaded from " + ModulePath(HidApi.HidModule) : "hid.dll: not loaded");
  Detail(report, HidApi.SetupModule ? "setupapi.dll: loaded from " + ModulePath(HidApi.SetupModule)
                                    : "setupapi.dll: not loaded");
  if (!HidApi.HidModule || !HidApi.SetupModule) {
    Problem(report, ExitNoBarometer,
            "hid.dll or setupapi.dll is missing from the Windows system folder; repair Windows (sfc /scannow)");
  }
  std::string missing;
  const std::vector<Slot> slots = Slots();
  for (const Slot& s : slots) {
    if (!s.Bound) missing += (missing.empty() ? "" : ", ") + std::string(s.Name);
  }
  Detail(report, missing.empty() ? "all " + std::to_string(slots.size()) + " entry points bound"
                                 : "entry points missing: " + missing);
  if (!missing.empty() && HidApi.HidModule && HidApi.SetupModule) {
    Problem(report, ExitNoBarometer, "this Windows lacks HID entry points the reader needs (" + missing + ")");
  }

  const std::vector<HidInterfaceInfo> interfaces = ListHidInterfaces();
  Step(report, "HID interfaces present: " + std::to_string(interfaces.size()));
  std::string barometer;
  for (const HidInterfaceInfo& i : interfaces) {
    const bool ours = IsBarometer(i);
    if (ours && barometer.empty()) barometer = Utf8FromPath(i.Path);
    Detail(report,
           Utf8FromPath(i.Path) +
               (i.Identified ? "  vendor " + Hex4(i.Attributes.VendorID) + " product " + Hex4(i.Attributes.ProductID)
                             : std::string("  (identifiers cannot be read)")) +
               (ours ? "  <- the barometer" : ""));
  }

  Step(report, "The barometer (" BAROMETER_IDS_TEXT ")");
  if (barometer.empty()) {
    Detail(report, "not among them");
    Problem(report, ExitNoBarometer,
            "plug the barometer in; if it is, look for it in Device Manager under \"Human Interface Devices\"");
  } else {
    Detail(report, "found at " + barometer);
  }

  std::string okLine;
  if (!barometer.empty()) {
    okLine = ReadStep(report, "Opening it for reading and writing, and reading it", barometer, "it does not open",
                      "the barometer does not open for reading and writing; close programs that may hold it "
                      "exclusively, or plug it in again");
  }
  if (okLine.empty()) okLine = "nothing to fix";
  StopReader();
  return FinishDoctor(report, okLine);
}
