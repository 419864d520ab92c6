#include "shell/access_warning_linux.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdio>

#include "resources/udev_rule.h"

namespace {

std::string UserName(unsigned uid) {
  const passwd* entry = getpwuid(uid);
  return entry ? entry->pw_name : std::to_string(uid);
}

std::string GroupName(unsigned gid) {
  const group* entry = getgrgid(gid);
  return entry ? entry->gr_name : std::to_string(gid);
}

std::string NodeOwnership(const NodeAccess& access) {
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", access.Mode & 07777u);
  return "owner " + UserName(access.Owner) + ", group " + GroupName(access.Group) + ", mode " + mode;
}

}  // namespace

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
             NodeOwnership(access) + ")\n";
    case AccessRefusal::None:
    case AccessRefusal::UdevAtWork: break;
  }
  return "";
}

void WarnAboutAccess(const NodeAccess& access) {
  std::fputs(AccessWarning(access, UserName(getuid())).c_str(), stderr);
}
