// watch --mqtt's platform-free parts: the broker's address, the topic
// prefixes, and which discovery configs are offered. What the configs hold
// is checked against a real broker in cli_e2e.py's mqtt scenario.
#include <gtest/gtest.h>

#include <string>

#include "cli/mqtt.h"

namespace {

TEST(MqttAddress, TheFormsOfTheAddress) {
  const struct {
    const char* Text;
    const char* Host;
    int Port;
    const char* User;
    const char* Password;
  } good[] = {
      {"broker", "broker", 1883, "", ""},
      {"mqtt://broker", "broker", 1883, "", ""},
      {"192.168.1.5:1884", "192.168.1.5", 1884, "", ""},
      {"mqtt://home@broker.lan:8883", "broker.lan", 8883, "home", ""},
      {"home:pa:ss@broker", "broker", 1883, "home", "pa:ss"},
      {"home:p@ss@broker:1", "broker", 1, "home", "p@ss"},
      {"[::1]", "::1", 1883, "", ""},
      {"user@[fe80::1]:65535", "fe80::1", 65535, "user", ""},
  };
  for (const auto& c : good) {
    MqttOptions o;
    ASSERT_TRUE(ParseMqttAddress(c.Text, o)) << c.Text;
    EXPECT_EQ(o.Host, c.Host) << c.Text;
    EXPECT_EQ(o.Port, c.Port) << c.Text;
    EXPECT_EQ(o.User, c.User) << c.Text;
    EXPECT_EQ(o.Password, c.Password) << c.Text;
  }
  const char* bad[] = {"",           "mqtt://",  ":1883",          "broker:",      "broker:0", "broker:65536",
                       "broker:12a", "@broker",  ":secret@broker", "[::1",         "[]:1883",  "[::1]1883",
                       "fe80::1",    "broker/x", "user@",          "http://broker"};
  for (const char* text : bad) {
    MqttOptions o;
    EXPECT_FALSE(ParseMqttAddress(text, o)) << text;
  }
}

TEST(MqttTopics, PrefixesAndTheirTopics) {
  for (const char* text : {"usb-barometer", "home/desk/barometer", "a"}) EXPECT_TRUE(IsTopicPrefix(text)) << text;
  for (const char* text : {"", "/usb", "usb/", "home//desk", "home/+", "#", "a#b"}) {
    EXPECT_FALSE(IsTopicPrefix(text)) << text;
  }
  MqttOptions o;
  o.Topic = "home/desk barometer";
  EXPECT_EQ(StateTopic(o), "home/desk barometer/state");
  EXPECT_EQ(AvailabilityTopic(o), "home/desk barometer/availability");
  // Home Assistant's ids take letters, digits, _ and - only.
  const DiscoverySensor pressure = DiscoverySensors(o).front();
  EXPECT_EQ(DiscoveryTopic(o, pressure), "homeassistant/sensor/home_desk_barometer_pressure/config");
}

TEST(MqttDiscovery, SeaLevelPressureOnlyWithTheElevation) {
  MqttOptions o;
  std::string keys;
  for (const DiscoverySensor& s : DiscoverySensors(o)) keys += std::string(s.Key) + ' ';
  EXPECT_EQ(keys, "pressure temperature altitude ");
  o.SeaLevel = true;
  const auto all = DiscoverySensors(o);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_STREQ(all[3].Field, "pressure_sea_level_hpa");
  EXPECT_STREQ(all[3].DeviceClass, "atmospheric_pressure");
  EXPECT_NE(DiscoveryConfig(o, all[3]).find("\"value_template\":\"{{ value_json.pressure_sea_level_hpa }}\""),
            std::string::npos);
}

}  // namespace
