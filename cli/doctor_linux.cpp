// doctor on Linux: the hidraw interfaces, the barometer's node, its owner,
// mode and ACL, the udev rule, and whether this user can open and read it.
#include <errno.h>
#include <acl/libacl.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/doctor.h"
#include "cli/doctor_linux.h"
#include "hid/node_owner_linux.h"
#include "cli/reading.h"
#include "hid/hid_platform_linux.h"
#include "hid/udev_linux.h"
#include "resources/udev_rule.h"
#include "resources/usb_ids.h"

namespace {

std::string ModeText(mode_t mode) {
  std::string text = S_ISCHR(mode) ? "c" : S_ISREG(mode) ? "-" : "?";
  const char* letters = "rwxrwxrwx";
  for (int bit = 0; bit < 9; ++bit) text += (mode & (0400 >> bit)) ? letters[bit] : '-';
  char octal[8];
  std::snprintf(octal, sizeof octal, " (%04o)", static_cast<unsigned>(mode & 07777));
  return text + octal;
}

// The named entries of the node's access ACL, or "" for none.
std::string AclText(const std::string& path) {
  acl_t acl = acl_get_file(path.c_str(), ACL_TYPE_ACCESS);
  if (!acl) return "";
  std::string named;
  acl_entry_t entry;
  for (int which = ACL_FIRST_ENTRY; acl_get_entry(acl, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
    acl_tag_t tag;
    if (acl_get_tag_type(entry, &tag) != 0 || (tag != ACL_USER && tag != ACL_GROUP)) continue;
    void* qualifier = acl_get_qualifier(entry);
    acl_permset_t permissions;
    std::string who;
    if (qualifier) {
      who = tag == ACL_USER ? "user:" + UserName(*static_cast<uid_t*>(qualifier))
                            : "group:" + GroupName(*static_cast<gid_t*>(qualifier));
      acl_free(qualifier);
    }
    std::string rights;
    if (acl_get_permset(entry, &permissions) == 0) {
      rights += acl_get_perm(permissions, ACL_READ) == 1 ? 'r' : '-';
      rights += acl_get_perm(permissions, ACL_WRITE) == 1 ? 'w' : '-';
      rights += acl_get_perm(permissions, ACL_EXECUTE) == 1 ? 'x' : '-';
    }
    named += (named.empty() ? "" : ", ") + who + ':' + rights;
  }
  acl_free(acl);
  return named;
}

}  // namespace

std::string CannotOpenText(const NodeAccess& access) {
  const std::string start = "the barometer at " + access.Node + " is plugged in, but this user may not open it";
  switch (access.Refusal) {
    case AccessRefusal::NoRule: return start + " and the udev rule " + UdevRuleName + " is not installed";
    case AccessRefusal::RuleNotApplied:
      return start + ": the udev rule " + UdevRuleName + " in " + access.RuleFolder + " has not applied to it";
    case AccessRefusal::OtherUsers:
      return start + ": udev gave it to the user at the machine's seat (" + NodeOwnerText(access) + ")";
    case AccessRefusal::None:
    case AccessRefusal::UdevAtWork: break;
  }
  return "";
}

std::string CannotOpenReason() { return CannotOpenText(RefusedNodeNow()); }

bool AccessMayStillCome() { return RefusedNodeNow().Refusal == AccessRefusal::UdevAtWork; }

namespace {

void LibraryStep(DoctorReport& report) {
  Step(report, "HID library (hidapi over hidraw)");
  if (HidapiStarted()) {
    Detail(report, "started");
    return;
  }
  Detail(report, "hidapi did not start");
  Problem(report, ExitNoBarometer,
          "hidapi could not start; install it again: sudo apt install --reinstall libhidapi-hidraw0");
}

void NodeStep(DoctorReport& report, const std::string& node) {
  Step(report, "Its node " + node);
  struct stat info {};
  if (stat(node.c_str(), &info) != 0) {
    Detail(report, std::string("cannot look at it: ") + std::strerror(errno));
    return;
  }
  Detail(report,
         "owner " + UserName(info.st_uid) + ", group " + GroupName(info.st_gid) + ", mode " + ModeText(info.st_mode));
  const std::string acl = AclText(node);
  Detail(report, "ACL: " + (acl.empty() ? std::string("none") : acl));
}

void RuleStep(DoctorReport& report, const std::vector<std::string>& folders, const std::string& folderFound) {
  Step(report, std::string("The udev rule ") + UdevRuleName);
  if (!folderFound.empty()) {
    Detail(report, "installed in " + folderFound);
    return;
  }
  std::string looked;
  for (const std::string& folder : folders) looked += (looked.empty() ? "" : ", ") + folder;
  Detail(report, "not installed (looked in " + looked + ")");
}

// True when this user may read and write the node; otherwise the fix: the
// rule to install, the rule to apply, or what else keeps the node closed.
bool AccessStep(DoctorReport& report, const std::string& node, const std::string& user, bool ruleInstalled) {
  Step(report, "Access for " + user);
  if (access(node.c_str(), R_OK | W_OK) == 0) {
    Detail(report, "can read and write " + node);
    return true;
  }
  const int error = errno;
  Detail(report, "cannot read and write " + node + ": " + std::strerror(error));
  if (error != EACCES && error != EPERM) {
    Problem(report, ExitCannotOpen, "the node " + node + " cannot be used: " + std::strerror(error));
  } else if (!ruleInstalled) {
    Problem(report, ExitCannotOpen,
            std::string("install the udev rule, then let udev apply it:\n"
                        "   echo '") +
                UdevRuleLine + "' | sudo tee /etc/udev/rules.d/" + UdevRuleName +
                "\n"
                "   sudo udevadm control --reload-rules\n"
                "   sudo udevadm trigger --action=add --subsystem-match=hidraw");
  } else {
    Problem(report, ExitCannotOpen,
            "the rule is installed but this user has no access to " + node +
                ". Plug the barometer in again, or apply the rule now:\n"
                "   sudo udevadm control --reload-rules\n"
                "   sudo udevadm trigger --action=add --subsystem-match=hidraw\n"
                "   The rule grants access to the user logged in at the machine's seat; over ssh, "
                "grant it by hand until the next plug-in:\n"
                "   sudo setfacl -m u:" +
                user + ":rw " + node);
  }
  return false;
}

}  // namespace

int RunDoctor(const DoctorOptions& options) {
  DoctorReport report;
  const std::string user = UserName(getuid());
  StartReader();
  LibraryStep(report);
  const std::vector<std::string> nodes = InterfacesStep(report);
  BarometerStep(report, nodes,
                "plug the barometer in (\"lsusb -d " BAROMETER_USB_ID_TEXT "\" shows whether USB sees it at all; if it does but "
                "no hidraw node appears, load the driver: sudo modprobe hid_generic)");
  const std::string node = nodes.empty() ? std::string() : nodes.front();
  if (!node.empty()) NodeStep(report, node);
  const std::vector<std::string>& folders = options.RuleFolders.empty() ? UdevRuleFolders() : options.RuleFolders;
  const std::string folderFound = FindUdevRule(folders);
  RuleStep(report, folders, folderFound);

  std::string okLine;
  if (!node.empty()) {
    const bool canAccess = AccessStep(report, node, user, !folderFound.empty());
    okLine = ReadStep(report, "Opening and reading it", node, "cannot open it",
                      canAccess ? "the barometer cannot be opened although the node allows it; plug it in again"
                                : "give this user access to " + node + " (see above)");
  }
  if (okLine.empty() && report.FirstFix.empty()) okLine = "nothing to fix";
  // All works without the rule for a user who has access anyway (root, a
  // group); others would be refused.
  if (report.FirstFix.empty() && folderFound.empty())
    okLine += " (the udev rule is not installed; " + user + " has access without it)";
  StopReader();
  return FinishDoctor(report, okLine);
}
