#include "shell/desktop_notification_linux.h"

#include <systemd/sd-bus.h>

#include <memory>

#include "monitor/texts.h"

namespace {

struct BusClose {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageUnref {
  void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};

// Normal urgency: the desktop shows it as it shows a mail's arrival.
constexpr unsigned char NormalUrgency = 1;

}  // namespace

bool SendDesktopNotification(const std::string& summary, const std::string& body) {
  sd_bus* opened = nullptr;
  if (sd_bus_open_user(&opened) < 0) return false;
  const std::unique_ptr<sd_bus, BusClose> bus(opened);
  sd_bus_message* made = nullptr;
  if (sd_bus_message_new_method_call(bus.get(), &made, "org.freedesktop.Notifications",
                                     "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "Notify") < 0)
    return false;
  const std::unique_ptr<sd_bus_message, MessageUnref> message(made);
  // Notify(app_name, replaces_id, app_icon, summary, body, actions, hints,
  // expire_timeout); the desktop entry ties it to the program's own icon.
  if (sd_bus_message_append(message.get(), "susss", WindowTitleText, 0u, "usb-barometer", summary.c_str(),
                            body.c_str()) < 0 ||
      sd_bus_message_append(message.get(), "as", 0) < 0 ||
      sd_bus_message_append(message.get(), "a{sv}", 2, "urgency", "y", NormalUrgency, "desktop-entry", "s",
                            "usb-barometer") < 0 ||
      sd_bus_message_append(message.get(), "i", -1) < 0)
    return false;
  // No answer is waited for; the flush on closing puts the message on the bus.
  if (sd_bus_message_set_expect_reply(message.get(), 0) < 0) return false;
  return sd_bus_send(bus.get(), message.get(), nullptr) >= 0;
}
