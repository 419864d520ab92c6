#include "shell/access_warning_linux.h"

#include <unistd.h>

#include <cstdio>

#include "hid/node_owner_linux.h"
#include "resources/udev_rule.h"

std::string AccessWarning(const NodeAccess& access, const std::string& user) {
  const std::string start = "usb-barometer: no permission to open the barometer at " + access.Node;
  const std::string rule = UdevRuleName;
  switch (access.Refusal) {
    case AccessRefusal::NoRule:
      return start + ": the udev rule " + rule +
             " that gives the logged-in user access is not installed (see README): install it, then plug the"
             " barometer in again\n";
    case AccessRefusal::RuleNotApplied:
      return start + ": the udev rule " + rule + " is installed in " + access.RuleFolder +
             " but has not applied to this node: plug the barometer in again\n";
    case AccessRefusal::OtherUsers:
      return start + ": udev gave it to the user logged in at this machine's seat, which " + user + " is not (" +
             NodeOwnerText(access) + ")\n";
    case AccessRefusal::None:
    case AccessRefusal::UdevAtWork: break;
  }
  return "";
}

void WarnAboutAccess(const NodeAccess& access) {
  std::fputs(AccessWarning(access, UserName(getuid())).c_str(), stderr);
}
