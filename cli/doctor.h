#pragma once
// doctor: what is there, what is missing, and the commands that fix it.
#include <string>
#include <vector>

struct DoctorOptions {
  // Where the udev rule is looked for; empty: udev's own folders.
  std::vector<std::string> RuleFolders;
};

// Writes the steps to standard output; the exit code of the first thing to
// fix (ExitRead when there is none).
int RunDoctor(const DoctorOptions& options);

// Why the barometer just found plugged in cannot be opened, when it is a
// permission the system can explain; "" otherwise.
std::string CannotOpenReason();
// True while the system may still be giving this user access to the
// barometer that refused (udev at work on a node that just appeared).
bool AccessMayStillCome();

// The report of doctor, built step by step.
struct DoctorReport {
  std::string Text;
  std::string FirstFix;  // empty while nothing is to be fixed
  int ExitCode = 0;
  int Steps = 0;
};
// A numbered step, and a line under it.
void Step(DoctorReport& report, const std::string& line);
void Detail(DoctorReport& report, const std::string& line);
// Remembers the first problem only.
void Problem(DoctorReport& report, int exitCode, const std::string& fix);
// The step that lists every HID interface with its identity, marking the
// barometer's; gives the barometer's paths in enumeration order.
std::vector<std::string> InterfacesStep(DoctorReport& report);
// The step that names the barometer's interface (the first of them), or
// gives plugIn as the fix when there is none.
void BarometerStep(DoctorReport& report, const std::vector<std::string>& found, const std::string& plugIn);
// The step that opens and reads the barometer found at `found`: the OK line
// when it reads, else the problem, with `cannotOpen` as the advice when it
// does not open.
std::string ReadStep(DoctorReport& report, const std::string& title, const std::string& found,
                     const std::string& notOpened, const std::string& cannotOpen);
// The last line: OK, or the first thing to fix; and the exit code.
int FinishDoctor(DoctorReport& report, const std::string& okLine);
