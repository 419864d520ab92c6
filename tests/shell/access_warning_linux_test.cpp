// The window's line about a barometer node that refuses the user: one line
// for each thing that can be wrong, naming it.
#include "shell/access_warning_linux.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

struct WarningCase {
  AccessRefusal Refusal;
  std::vector<std::string> Names;  // what the line must say
};

TEST(AccessWarning, NamesWhatIsWrongInOneLine) {
  const WarningCase cases[] = {
      {AccessRefusal::NoRule, {"70-usb-barometer.rules", "is not installed", "install it"}},
      {AccessRefusal::RuleNotApplied, {"70-usb-barometer.rules", "installed in /etc/udev/rules.d", "has not applied"}},
      {AccessRefusal::OtherUsers,
       {"the user logged in at this machine's seat", "which alice is not", "owner root, group root, mode 0600"}},
  };
  std::set<std::string> lines;
  for (const WarningCase& c : cases) {
    NodeAccess access;
    access.Refusal = c.Refusal;
    access.Node = "/dev/hidraw7";
    access.RuleFolder = c.Refusal == AccessRefusal::NoRule ? "" : "/etc/udev/rules.d";
    access.Mode = 0600;
    const std::string line = AccessWarning(access, "alice");
    EXPECT_EQ(line.rfind("usb-barometer: no permission to open the barometer at /dev/hidraw7: ", 0), 0u) << line;
    EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line, ending in a newline: " << line;
    for (const std::string& name : c.Names) EXPECT_NE(line.find(name), std::string::npos) << name << " in " << line;
    lines.insert(line);
  }
  EXPECT_EQ(lines.size(), 3u);
  // Nothing to say while udev works or when it is not a permission.
  for (AccessRefusal quiet : {AccessRefusal::None, AccessRefusal::UdevAtWork}) {
    NodeAccess access;
    access.Refusal = quiet;
    access.Node = "/dev/hidraw7";
    EXPECT_EQ(AccessWarning(access, "alice"), "");
  }
}

}  // namespace
