#include "hid/udev_linux.h"

#include <errno.h>
#include <libudev.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>

#include "resources/udev_rule.h"

struct HidrawWatch {
  udev* Udev;  // its own reference to the context
  udev_monitor* Monitor;
  int Fd;
};

namespace {

// Made at the first need and kept until ReleaseUdev: udev_new reads udev's
// configuration, which a lookup once a second need not do again.
udev* Context = nullptr;

udev* TheUdev() {
  if (!Context) Context = udev_new();
  return Context;
}

// Without udevd (a container, an early boot) nothing is announced and no
// node is worked on: its daemon keeps this socket while it runs.
bool UdevIsRunning() { return access("/run/udev/control", F_OK) == 0; }

// More than a burst of plugging ever brings in one poll; past it the rest
// is left for the next look, and an enumeration catches up meanwhile.
constexpr int MostEventsPerLook = 1024;

}  // namespace

void ReleaseUdev() {
  udev_unref(Context);
  Context = nullptr;
}

HidrawWatch* WatchHidrawNodes() {
  // Without udevd its announcements never come: the caller then has to
  // enumerate on every look.
  if (!UdevIsRunning() || !TheUdev()) return nullptr;
  // udev's own announcements, not the kernel's: they come after the rules
  // ran, so a node is announced with the access the rules give it.
  udev_monitor* monitor = udev_monitor_new_from_netlink(Context, "udev");
  if (!monitor || udev_monitor_filter_add_match_subsystem_devtype(monitor, "hidraw", nullptr) < 0 ||
      udev_monitor_enable_receiving(monitor) < 0 || udev_monitor_get_fd(monitor) < 0) {
    udev_monitor_unref(monitor);
    return nullptr;
  }
  // A failed nothrow new runs none of the initialisers, so the watch's own
  // reference to the context is taken only once it exists.
  auto* watch = new (std::nothrow) HidrawWatch{nullptr, monitor, udev_monitor_get_fd(monitor)};
  if (!watch) {
    udev_monitor_unref(monitor);
    return nullptr;
  }
  watch->Udev = udev_ref(Context);
  return watch;
}

int HidrawNews(HidrawWatch* watch) {
  int news = HidrawQuiet;
  for (int i = 0; i < MostEventsPerLook; ++i) {
    pollfd ready = {watch->Fd, POLLIN, 0};
    const int polled = poll(&ready, 1, 0);
    if (polled < 0 && errno == EINTR) continue;
    if (polled < 0 || (ready.revents & (POLLNVAL | POLLHUP)) != 0) return HidrawBroken;
    if (polled == 0) return news;
    errno = 0;
    if (udev_device* device = udev_monitor_receive_device(watch->Monitor)) {
      udev_device_unref(device);
      if (news == HidrawQuiet) news = HidrawChanged;
      continue;
    }
    // The socket's buffer ran over: some announcements are lost.
    if (errno == ENOBUFS) {
      news = HidrawOverflow;
      continue;
    }
    // A message udev's library passed over (not from udevd, or not hidraw).
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == 0) continue;
    return HidrawBroken;
  }
  return HidrawOverflow;
}

void StopWatchingHidraw(HidrawWatch* watch) {
  if (!watch) return;
  udev_monitor_unref(watch->Monitor);
  udev_unref(watch->Udev);
  delete watch;
}

HidNodeState DescribeNodeWithUdev(const char* path) {
  HidNodeState state;
  struct stat info {};
  if (stat(path, &info) != 0) return state;
  state.Owner = info.st_uid;
  state.Group = info.st_gid;
  state.Mode = info.st_mode & 07777;
  // udev has a part only in device nodes, and only while it runs.
  if (!S_ISCHR(info.st_mode) || !UdevIsRunning() || !TheUdev()) return state;
  if (udev_device* device = udev_device_new_from_devnum(Context, 'c', info.st_rdev)) {
    state.UdevManaged = true;
    state.UdevDone = udev_device_get_is_initialized(device) > 0;
    // 0 stands for no time recorded.
    const unsigned long long since = state.UdevDone ? udev_device_get_usec_since_initialized(device) : 0;
    if (since > 0) state.SecondsSinceUdevDone = static_cast<double>(since) / 1e6;
    state.Tagged = udev_device_has_tag(device, "uaccess") > 0;
    udev_device_unref(device);
  }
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
