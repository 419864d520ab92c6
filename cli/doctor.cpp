#include "cli/doctor.h"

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

int FinishDoctor(DoctorReport& report, const std::string& okLine) {
  report.Text += '\n';
  report.Text += report.FirstFix.empty() ? "OK: " + okLine + '\n' : "To fix first: " + report.FirstFix + '\n';
  WriteOut(report.Text);
  return report.FirstFix.empty() ? 0 : report.ExitCode;
}
