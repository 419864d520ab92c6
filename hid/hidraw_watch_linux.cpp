#include "hid/hidraw_watch_linux.h"

#include <errno.h>
#include <libudev.h>
#include <poll.h>

#include <new>

struct HidrawWatch {
  udev* Udev;
  udev_monitor* Monitor;
  int Fd;
};

namespace {

// More than a burst of plugging ever brings in one poll; past it the rest
// is left for the next look, and an enumeration catches up meanwhile.
constexpr int MostEventsPerLook = 1024;

bool UdevIsRunning(udev* u) {
  udev_queue* queue = udev_queue_new(u);
  const bool running = queue && udev_queue_get_udev_is_active(queue) == 1;
  udev_queue_unref(queue);
  return running;
}

}  // namespace

HidrawWatch* WatchHidrawNodes() {
  udev* u = udev_new();
  if (!u) return nullptr;
  // Without udevd (a container, an early boot) its announcements never come:
  // the caller then has to enumerate on every look.
  if (!UdevIsRunning(u)) {
    udev_unref(u);
    return nullptr;
  }
  // udev's own announcements, not the kernel's: they come after the rules
  // ran, so a node is announced with the access the rules give it.
  udev_monitor* monitor = udev_monitor_new_from_netlink(u, "udev");
  if (!monitor || udev_monitor_filter_add_match_subsystem_devtype(monitor, "hidraw", nullptr) < 0 ||
      udev_monitor_enable_receiving(monitor) < 0 || udev_monitor_get_fd(monitor) < 0) {
    udev_monitor_unref(monitor);
    udev_unref(u);
    return nullptr;
  }
  auto* watch = new (std::nothrow) HidrawWatch{u, monitor, udev_monitor_get_fd(monitor)};
  if (!watch) {
    udev_monitor_unref(monitor);
    udev_unref(u);
  }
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
