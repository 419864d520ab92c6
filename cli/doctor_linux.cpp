// doctor on Linux: the hidraw interfaces, the barometer's node, its owner,
// mode and ACL, the udev rule, and whether this user can open and read it.
#include <errno.h>
#include <grp.h>
#include <pwd.h>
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
#include "cli/output.h"
#include "cli/reading.h"
#include "cli/udev_rule_line.h"
#include "hid/hid_device.h"
#include "hid/hid_platform_linux.h"

namespace {

std::string Hex4(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04x", value & 0xFFFFu);
  return text;
}

std::string UserName(uid_t uid) {
  const passwd* entry = getpwuid(uid);
  return entry ? entry->pw_name : std::to_string(uid);
}

std::string GroupName(gid_t gid) {
  const group* entry = getgrgid(gid);
  return entry ? entry->gr_name : std::to_string(gid);
}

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

const std::vector<std::string> UdevRuleFolders = {"/etc/udev/rules.d", "/run/udev/rules.d",
                                                  "/usr/local/lib/udev/rules.d", "/usr/lib/udev/rules.d",
                                                  "/lib/udev/rules.d"};

bool IsFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

namespace {

void CheckHidapi(DoctorReport& report) {
  Step(report, "HID library (hidapi over hidraw)");
  if (HidapiStarted()) {
    Detail(report, "started");
  } else {
    Detail(report, "hidapi did not start");
    Problem(report, ExitNoBarometer,
            "hidapi could not start; install it again: sudo apt install --reinstall libhidapi-hidraw0");
  }
}

// Every interface present, and the barometer's node among them ("" when none).
std::string FindBarometerNode(DoctorReport& report) {
  const std::vector<HidInterfaceInfo> interfaces = ListHidInterfaces();
  Step(report, "HID interfaces present: " + std::to_string(interfaces.size()));
  std::vector<std::string> nodes;
  for (const HidInterfaceInfo& i : interfaces) {
    const bool barometer = IsBarometer(i);
    if (barometer) nodes.push_back(Utf8FromPath(i.Path));
    Detail(report, Utf8FromPath(i.Path) + "  vendor " + Hex4(i.Attributes.VendorID) + " product " +
                       Hex4(i.Attributes.ProductID) + (barometer ? "  <- the barometer" : ""));
  }

  Step(report, "The barometer (" BAROMETER_IDS_TEXT ")");
  if (nodes.empty()) {
    Detail(report, "not among them");
    Problem(report, ExitNoBarometer,
            "plug the barometer in (\"lsusb -d 2015:0802\" shows whether USB sees it at all; if it does but "
            "no hidraw node appears, load the driver: sudo modprobe hid_generic)");
    return "";
  }
  Detail(report, "found at " + nodes.front() + (nodes.size() > 1 ? " (and " + std::to_string(nodes.size() - 1) +
                                                                        " more; the first is used)"
                                                                  : ""));
  return nodes.front();
}

// The folder that holds the rule, "" when none does.
std::string FindRuleFolder(const std::vector<std::string>& folders) {
  for (const std::string& folder : folders) {
    if (IsFile(folder + '/' + UdevRuleName)) return folder;
  }
  return "";
}

void ShowNode(DoctorReport& report, const std::string& node) {
  Step(report, "Its node " + node);
  struct stat info {};
  if (stat(node.c_str(), &info) == 0) {
    Detail(report, "owner " + UserName(info.st_uid) + ", group " + GroupName(info.st_gid) + ", mode " +
                       ModeText(info.st_mode));
    const std::string acl = AclText(node);
    Detail(report, "ACL: " + (acl.empty() ? std::string("none") : acl));
  } else {
    Detail(report, std::string("cannot look at it: ") + std::strerror(errno));
  }
}

void ShowRule(DoctorReport& report, const std::vector<std::string>& folders, const std::string& folderFound) {
  Step(report, std::string("The udev rule ") + UdevRuleName);
  if (!folderFound.empty()) {
    Detail(report, "installed in " + folderFound);
  } else {
    std::string looked;
    for (const std::string& folder : folders) looked += (looked.empty() ? "" : ", ") + folder;
    Detail(report, "not installed (looked in " + looked + ")");
  }
}

// True when the user may read and write the node; else the fix that fits.
bool CheckAccess(DoctorReport& report, const std::string& node, const std::string& user, bool ruleInstalled) {
  Step(report, "Access for " + user);
  if (access(node.c_str(), R_OK | W_OK) == 0) {
    Detail(report, "can read and write " + node);
    return true;
  }
  const int error = errno;
  Detail(report, "cannot read and write " + node + ": " + std::strerror(error));
  if (!ruleInstalled && (error == EACCES || error == EPERM)) {
    Problem(report, ExitCannotOpen,
            std::string("install the udev rule, then let udev apply it:\n"
                        "   echo '") +
                UdevRuleLine + "' | sudo tee /etc/udev/rules.d/" + UdevRuleName +
                "\n"
                "   sudo udevadm control --reload-rules\n"
                "   sudo udevadm trigger --action=add --subsystem-match=hidraw");
  } else if (error == EACCES || error == EPERM) {
    Problem(report, ExitCannotOpen,
            "the rule is installed but this user has no access to " + node +
                ". Plug the barometer in again, or apply the rule now:\n"
                "   sudo udevadm control --reload-rules\n"
                "   sudo udevadm trigger --action=add --subsystem-match=hidraw\n"
                "   The rule grants access to the user logged in at the machine's seat; over ssh, "
                "grant it by hand until the next plug-in:\n"
                "   sudo setfacl -m u:" +
                user + ":rw " + node);
  } else {
    Problem(report, ExitCannotOpen, "the node " + node + " cannot be used: " + std::strerror(error));
  }
  return false;
}

}  // namespace

int RunDoctor(const DoctorOptions& options) {
  DoctorReport report;
  const std::string user = UserName(getuid());

  StartReader();
  CheckHidapi(report);
  const std::string node = FindBarometerNode(report);
  const std::vector<std::string>& folders = options.RuleFolders.empty() ? UdevRuleFolders : options.RuleFolders;
  const std::string folderFound = FindRuleFolder(folders);
  if (!node.empty()) ShowNode(report, node);
  ShowRule(report, folders, folderFound);
  const bool canAccess = !node.empty() && CheckAccess(report, node, user, !folderFound.empty());

  std::string okLine;
  if (!node.empty()) {
    okLine = ReadStep(report, "Opening and reading it", node, "cannot open it",
                      canAccess ? "the barometer cannot be opened although the node allows it; plug it in again"
                                : "give this user access to " + node + " (see above)");
  }
  if (okLine.empty() && report.FirstFix.empty()) okLine = "nothing to fix";
  // All works without the rule for a user who has access anyway (root, a
  // group); others would be refused.
  if (report.FirstFix.empty() && folderFound.empty()) okLine += " (the udev rule is not installed; " + user + " has access without it)";
  StopReader();
  return FinishDoctor(report, okLine);
}
