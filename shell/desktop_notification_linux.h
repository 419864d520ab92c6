#pragma once
// A desktop notification through org.freedesktop.Notifications on the
// session bus, the interface every Linux desktop's notification service
// implements. Sent without waiting for the answer: a desktop without such a
// service, or with a slow one, never holds up the window.
#include <string>

// Sends one notification, all texts UTF-8; false when there is no session
// bus or the message could not be sent. Whether a service showed it is not
// known, by design.
bool SendDesktopNotification(const std::string& summary, const std::string& body);
