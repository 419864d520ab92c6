#include "cli/doctor.h"

#include "cli/cli.h"
#include "cli/reading.h"
#include "cli/system.h"

void Step(DoctorReport& report, const std::string& line) {
  report.Text += std::to_string(++report.Steps) + ". " + line + '\n';
}

void Detail(DoctorReport& report, const std::string& line) { report.Text += "   " + line + '\n'; }

void Problem(DoctorReport& report, int exitCode, const std::string& fix) {
  if (!report.FirstFix.empty()) return;
  report.FirstFix = fix;
  report.ExitCode = exitCode;
}

std::string ReadStep(DoctorReport& report, const std::string& title, const std::string& found,
                     const std::string& notOpened, const std::string& cannotOpen) {
  Step(report, title);
  const Reading r = PollReading();
  switch (r.Status) {
    case PollOutcome::Read:
      Detail(report, "read " + r.PressureMmHg + " mmHg, " + r.PressureHpa + " hPa, " + r.Temperature + " °C");
      return "the barometer at " + (r.DevicePath.empty() ? found : r.DevicePath) + " reads " + r.PressureHpa + " hPa";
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
