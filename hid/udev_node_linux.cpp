#include "hid/udev_node_linux.h"

#include <libudev.h>
#include <sys/stat.h>
#include <unistd.h>

HidNodeState DescribeNodeWithUdev(const char* path) {
  HidNodeState state;
  struct stat info {};
  if (stat(path, &info) != 0) return state;
  state.Owner = info.st_uid;
  state.Group = info.st_gid;
  state.Mode = info.st_mode & 07777;
  // udev has a part only in device nodes, and only while it runs: its
  // daemon keeps this socket (none in most containers).
  if (!S_ISCHR(info.st_mode) || access("/run/udev/control", F_OK) != 0) return state;
  udev* context = udev_new();
  if (!context) return state;
  if (udev_device* device = udev_device_new_from_devnum(context, 'c', info.st_rdev)) {
    state.UdevManaged = true;
    state.UdevDone = udev_device_get_is_initialized(device) > 0;
    // 0 stands for no time recorded.
    const unsigned long long since = state.UdevDone ? udev_device_get_usec_since_initialized(device) : 0;
    if (since > 0) state.SecondsSinceUdevDone = static_cast<double>(since) / 1e6;
    state.Tagged = udev_device_has_tag(device, "uaccess") > 0;
    udev_device_unref(device);
  }
  udev_unref(context);
  return state;
}

const std::vector<std::string>& UdevRuleFolders() {
  static const std::vector<std::string> folders = {"/etc/udev/rules.d", "/run/udev/rules.d",
                                                   "/usr/local/lib/udev/rules.d", "/usr/lib/udev/rules.d",
                                                   "/lib/udev/rules.d"};
  return folders;
}

std::string FindUdevRule(const std::vector<std::string>& folders) {
  for (const std::string& folder : folders) {
    struct stat info {};
    if (stat((folder + '/' + UdevRuleName).c_str(), &info) == 0 && S_ISREG(info.st_mode)) return folder;
  }
  return "";
}
