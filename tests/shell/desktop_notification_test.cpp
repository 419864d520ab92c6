// The desktop notification, sent to a stand-in service on a private session
// bus (see notification_server.py) and read back from what it received.
#include "shell/desktop_notification_linux.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

// Reads the whole log afresh on each call. An unset variable or a file that cannot be opened gives
// the same empty string as a log with nothing in it.
std::string Received() {
  const char* log = std::getenv("NOTIFICATION_LOG");
  if (!log) return "";
  std::ifstream in(log);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Polls up to 100 times, 50 ms apart, so it gives up after about five seconds with an empty
// string.
std::string WaitForReceived() {
  for (int i = 0; i < 100; ++i) {
    if (const std::string text = Received(); !text.empty()) return text;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return "";
}

TEST(DesktopNotification, ReachesTheServiceWithItsTextsAndTheProgramsIcon) {
  ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under dbus-run-session";
  // Text left from before would end the wait below at once and be taken for this call's
  // notification.
  ASSERT_EQ(Received(), "");
  ASSERT_TRUE(SendDesktopNotification("Давление быстро падает", "За 3 ч: −3.8 гПа (−2.9 мм рт. ст.)"));
  const std::string got = WaitForReceived();
  ASSERT_NE(got, "") << "the service received nothing";
  EXPECT_NE(got.find("\"app\": \"USB барометр\""), std::string::npos) << got;
  EXPECT_NE(got.find("\"icon\": \"usb-barometer\""), std::string::npos) << got;
  EXPECT_NE(got.find("\"summary\": \"Давление быстро падает\""), std::string::npos) << got;
  EXPECT_NE(got.find("\"body\": \"За 3 ч: −3.8 гПа (−2.9 мм рт. ст.)\""), std::string::npos) << got;
  EXPECT_NE(got.find("\"desktop-entry\": \"usb-barometer\""), std::string::npos) << got;
  EXPECT_NE(got.find("\"urgency\": 1"), std::string::npos) << got;
  // One call, one notification.
  EXPECT_EQ(got.find('\n'), got.size() - 1) << got;
}

TEST(DesktopNotification, WithoutASessionBusItGivesUpAtOnce) {
  // Copied into a string because setenv below may invalidate the pointer getenv returns.
  const std::string saved = std::getenv("DBUS_SESSION_BUS_ADDRESS") ? std::getenv("DBUS_SESSION_BUS_ADDRESS") : "";
  // No socket exists at this path, so connecting fails; the 1 replaces a value already set.
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(SendDesktopNotification("a", "b"));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
}

}  // namespace
