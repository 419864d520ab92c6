// doctor on Windows: whether hid.dll and setupapi.dll bound, the HID
// interfaces with vendor and product, and whether the barometer opens.
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/doctor.h"
#include "cli/reading.h"
#include "system/system.h"
#include "hid/hid_api_win.h"
#include "log/system_text.h"

namespace {

std::string ModulePath(HMODULE module) {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
  return length ? Utf8FromUi(path) : std::string("(path unknown)");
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

void LibrariesStep(DoctorReport& report) {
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
}

}  // namespace

// The barometer's identity is read without access rights, so a refused
// read-write open is told with the system's reason.
std::string CannotOpenReason() {
  const unsigned long error = LastHidOpenError();
  const std::string start = "the barometer is plugged in, but it does not open for reading and writing";
  switch (error) {
    case 0: return "";
    case ERROR_SHARING_VIOLATION:
      return start + ": another program holds it exclusively (" + SystemErrorText(error) + "); close that program";
    default: return start + ": " + SystemErrorText(error);
  }
}
bool AccessMayStillCome() { return false; }

int RunDoctor(const DoctorOptions&) {
  DoctorReport report;
  StartReader();
  LibrariesStep(report);
  const std::vector<std::string> found = InterfacesStep(report);
  BarometerStep(report, found,
                "plug the barometer in; if it is, look for it in Device Manager under \"Human Interface Devices\"");

  std::string okLine;
  if (!found.empty()) {
    okLine = ReadStep(report, "Opening it for reading and writing, and reading it", found.front(), "it does not open",
                      "the barometer does not open for reading and writing; close programs that may hold it "
                      "exclusively, or plug it in again");
    if (const std::string reason = CannotOpenReason(); okLine.empty() && !reason.empty()) Detail(report, reason);
  }
  if (okLine.empty()) okLine = "nothing to fix";
  StopReader();
  return FinishDoctor(report, okLine);
}
