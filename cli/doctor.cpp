#include "cli/doctor.h"

#include <cstdio>

#include "cli/cli.h"
#include "cli/reading.h"
#include "system/system.h"
#include "hid/hid_device.h"
#include "resources/usb_ids.h"

namespace {

std::string Hex4(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04x", value & 0xFFFFu);
  return text;
}

}  // namespace

void Step(DoctorReport& report, const std::string& line) {
  report.Text += std::to_string(++report.Steps) + ". " + line + '\n';
}

void Detail(DoctorReport& report, const std::string& line) { report.Text += "   " + line + '\n'; }

void Problem(DoctorReport& report, int exitCode, const std::string& fix) {
  if (!report.FirstFix.empty()) return;
  report.FirstFix = fix;
  report.ExitCode = exitCode;
}

std::vector<std::string> InterfacesStep(DoctorReport& report) {
  const std::vector<HidInterfaceInfo> interfaces = ListHidInterfaces();
  Step(report, "HID interfaces present: " + std::to_string(interfaces.size()));
  std::vector<std::string> found;
  for (const HidInterfaceInfo& i : interfaces) {
    const bool barometer = IsBarometer(i);
    const std::string path = Utf8FromPath(i.Path);
    if (barometer) found.push_back(path);
    Detail(report,
           path +
               (i.Identified ? "  vendor " + Hex4(i.Attributes.VendorID) + " product " + Hex4(i.Attributes.ProductID)
                             : std::string("  (identifiers cannot be read)")) +
               (barometer ? "  <- the barometer" : ""));
  }
  return found;
}

void BarometerStep(DoctorReport& report, const std::vector<std::string>& found, const std::string& plugIn) {
  Step(report, "The barometer (" BAROMETER_IDS_TEXT ")");
  if (found.empty()) {
    Detail(report, "not among them");
    Problem(report, ExitNoBarometer, plugIn);
    return;
  }
  Detail(report,
         "found at " + found.front() +
             (found.size() > 1 ? " (and " + std::to_string(found.size() - 1) + " more; the first is used)" : ""));
}

std::string ReadStep(DoctorReport& report, const std::string& title, const std::string& found,
                     const std::string& notOpened, const std::string& cannotOpen) {
  Step(report, title);
  const Reading r = PollReading();
  switch (r.Status) {
    case PollOutcome::Read:
      Detail(report, "read " + ValueText(r.PressureMmHg) + " mmHg, " + ValueText(r.PressureHpa) + " hPa, " +
                         ValueText(r.TemperatureCelsius) + " °C");
      return "the barometer at " + (r.DevicePath.empty() ? found : r.DevicePath) + " reads " +
             ValueText(r.PressureHpa) + " hPa";
    case PollOutcome::Absent:
    case PollOutcome::CannotOpen:
      Detail(report, notOpened);
      Problem(report, ExitCannotOpen, cannotOpen);
      break;
    case PollOutcome::ReadFailed:
      Detail(report, "opened, but it did not deliver its report");
      Problem(report, ExitReadFailed, "the barometer does not answer; plug it in again");
      break;
  }
  return "";
}

int FinishDoctor(DoctorReport& report, const std::string& okLine) {
  report.Text += '\n';
  report.Text += report.FirstFix.empty() ? "OK: " + okLine + '\n' : "To fix first: " + report.FirstFix + '\n';
  WriteOut(report.Text);
  return report.FirstFix.empty() ? 0 : report.ExitCode;
}
