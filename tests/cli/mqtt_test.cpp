// watch --mqtt's platform-free parts: the broker's address, the topics and
// the client id as MQTT takes them, and which discovery configs are offered.
// What the configs hold is checked against a real broker in cli_e2e.py's
// mqtt scenarios.
#include <gtest/gtest.h>

#include <string>

#include "cli/mqtt.h"

namespace {

// What a check refused, "" when it took the value; a refusal never comes
// without its words.
std::string Refusal(bool taken, const Failure& failure) {
  if (taken) return "";
  const std::string text = FailureText(failure);
  return text.empty() ? "(refused without a reason)" : text;
}
std::string AddressProblem(const std::string& text, MqttOptions& o) {
  Failure failure;
  return Refusal(ParseMqttAddress(text, o, failure), failure);
}
std::string NamesProblem(const MqttOptions& o) {
  Failure failure;
  return Refusal(CheckMqttNames(o, failure), failure);
}

using namespace std::string_literals;

TEST(MqttAddress, TheFormsOfTheAddress) {
  const struct {
    const char* Text;
    const char* Host;
    int Port;
    bool Tls;
    std::string User;
    std::string Password;
  } good[] = {
      {"broker", "broker", 1883, false, "", ""},
      {"mqtt://broker", "broker", 1883, false, "", ""},
      {"192.168.1.5:1884", "192.168.1.5", 1884, false, "", ""},
      {"mqtt://home@broker.lan:8883", "broker.lan", 8883, false, "home", ""},
      {"home:pa:ss@broker", "broker", 1883, false, "home", "pa:ss"},
      {"home:p@ss@broker:1", "broker", 1, false, "home", "p@ss"},
      {"[::1]", "::1", 1883, false, "", ""},
      {"user@[fe80::1]:65535", "fe80::1", 65535, false, "user", ""},
      // TLS, on its own port unless another is given.
      {"mqtts://broker", "broker", 8883, true, "", ""},
      {"mqtts://home:pw@broker:1884", "broker", 1884, true, "home", "pw"},
      {"mqtts://[::1]", "::1", 8883, true, "", ""},
      // RFC 3986's percent-encoding, in either case, for the user and the password.
      {"home:p%40ss%3A%2f%25x@broker", "broker", 1883, false, "home", "p@ss:/%x"},
      {"h%C3%B6me%20x:%41@broker", "broker", 1883, false, "h\xC3\xB6me x", "A"},
      {"a%3Ab:c@broker", "broker", 1883, false, "a:b", "c"},
      {"home:%ff@broker", "broker", 1883, false, "home", "\xff"},
  };
  for (const auto& c : good) {
    MqttOptions o;
    ASSERT_EQ(AddressProblem(c.Text, o), "") << c.Text;
    EXPECT_EQ(o.Host, c.Host) << c.Text;
    EXPECT_EQ(o.Port, c.Port) << c.Text;
    EXPECT_EQ(o.Tls, c.Tls) << c.Text;
    EXPECT_EQ(o.User, c.User) << c.Text;
    EXPECT_EQ(o.Password, c.Password) << c.Text;
  }
  // Each with a word of the reason it gives.
  const struct {
    const char* Text;
    const char* Reason;
  } bad[] = {
      {"", "host"},
      {"mqtt://", "host"},
      {"mqtts://", "host"},
      {":1883", "host"},
      {"broker:", "port"},
      {"broker:0", "port"},
      {"broker:65536", "port"},
      {"mqtts://broker:99999", "port"},
      {"broker:12a", "port"},
      {"@broker", "user"},
      {":secret@broker", "user"},
      {"[::1", "]"},
      {"[]:1883", "]"},
      {"[::1]1883", "port"},
      {"fe80::1", "port"},
      {"broker/x", "host"},
      {"user@", "host"},
      {"http://broker", "scheme"},
      {"home:50%@broker", "%"},
      {"home:%4@broker", "%"},
      {"home:%zz@broker", "%"},
      {"home:a%00b@broker", "NUL"},
      {"h%ffme:pw@broker", "UTF-8"},
      {"h%01me:pw@broker", "U+0001"},
  };
  for (const auto& c : bad) {
    MqttOptions o;
    const std::string why = AddressProblem(c.Text, o);
    EXPECT_NE(why.find(c.Reason), std::string::npos) << c.Text << ": " << why;
  }
}

TEST(MqttAddress, ThePasswordIsNeverQuoted) {
  const struct {
    const char* Text;
    const char* Shown;
  } cases[] = {
      {"home:s3cret@host:99999", "home:***@host:99999"},
      {"mqtt://home:s3cret@host", "mqtt://home:***@host"},
      {"mqtts://home:s3:cr@et@host:0", "mqtts://home:***@host:0"},
      {"home:@host", "home:***@host"},
      {"http://home:s3cret@host", "http:***@host"},
      {"home@host:0", "home@host:0"},
      {"host:99999", "host:99999"},
      {"mqtts://host:x", "mqtts://host:x"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskedMqttAddress(c.Text), '"' + std::string(c.Shown) + '"') << c.Text;
  // Nor does a control character go out raw.
  EXPECT_EQ(MaskedMqttAddress("ho\x1B[2Jst:0"), "\"ho\\x1b[2Jst:0\"");
  // Nothing of the password survives in the reason either.
  MqttOptions o;
  EXPECT_EQ(AddressProblem("home:s3cret%zz@host", o).find("s3cret"), std::string::npos);
}

// The topic prefix, the discovery prefix and the client id against the
// rules of MQTT's strings and topics; each bad case with words of the
// sentence it gets, which names the option.
TEST(MqttNames, CheckedAsTheBrokerChecksThem) {
  const std::string longest = std::string(65535 - 13, 't');  // with "/availability"
  const struct {
    std::string Topic;
    std::string Discovery;
    std::string ClientId;
    const char* Option;  // nullptr when all is good
    const char* Reason;
  } cases[] = {
      {"usb-barometer", "homeassistant", "", nullptr, ""},
      {"home/desk barometer", "ha", "desk-1", nullptr, ""},
      {"caf\xC3\xA9/baro", "homeassistant",
       "k\xC3\xBC"
       "che",
       nullptr, ""},
      {"\xF0\x9F\x8C\xA1/baro", "", "", nullptr, ""},
      {"a/+/b", "homeassistant", "", "--mqtt-topic", "wildcard +"},
      {"a/#", "homeassistant", "", "--mqtt-topic", "wildcard #"},
      {"a\x01z", "homeassistant", "", "--mqtt-topic", "U+0001"},
      {"a\tz", "homeassistant", "", "--mqtt-topic", "U+0009"},
      {"a\0z"s, "homeassistant", "", "--mqtt-topic", "U+0000"},
      {"a\xFFz", "homeassistant", "", "--mqtt-topic", "UTF-8"},
      {"a\xC0\xAFz", "homeassistant", "", "--mqtt-topic", "UTF-8"},      // overlong /
      {"a\xED\xA0\x80z", "homeassistant", "", "--mqtt-topic", "UTF-8"},  // a surrogate
      {"a\xF4\x90\x80\x80", "homeassistant", "", "--mqtt-topic", "UTF-8"},
      {"a\xE2\x82", "homeassistant", "", "--mqtt-topic", "UTF-8"},  // cut short
      {"a\xC2\x85z", "homeassistant", "", "--mqtt-topic", "U+0085"},
      {"a\xC2\x9Fz", "homeassistant", "", "--mqtt-topic", "U+009F"},
      {"a\xEF\xBF\xBFz", "homeassistant", "", "--mqtt-topic", "U+FFFF"},
      {"$SYS/baro", "homeassistant", "", "--mqtt-topic", "$"},
      {"/baro", "homeassistant", "", "--mqtt-topic", "empty level"},
      {"baro/", "homeassistant", "", "--mqtt-topic", "empty level"},
      {"a//b", "homeassistant", "", "--mqtt-topic", "empty level"},
      {"usb-barometer", "ha\x7F", "", "--mqtt-discovery", "U+007F"},
      {"usb-barometer", "ha/+", "", "--mqtt-discovery", "wildcard +"},
      {"usb-barometer", "/ha", "", "--mqtt-discovery", "empty level"},
      {"usb-barometer", "homeassistant", "a+b", "--mqtt-client-id", "wildcard +"},
      {"usb-barometer", "homeassistant", "a#", "--mqtt-client-id", "wildcard #"},
      {"usb-barometer", "homeassistant", "a\nb", "--mqtt-client-id", "U+000A"},
      {"usb-barometer", "homeassistant", "a\xC3", "--mqtt-client-id", "UTF-8"},
      {"usb-barometer", "homeassistant", std::string(65536, 'c'), "--mqtt-client-id", "65536 bytes"},
      // The longest prefix that "/availability" fits, without discovery,
      // and one byte more.
      {longest, "", "", nullptr, ""},
      {longest + 't', "", "", "--mqtt-topic", "65536 bytes"},
      // With discovery, "homeassistant/sensor/" + prefix + "_temperature/config" is 40 bytes more.
      {std::string(65495, 't'), "homeassistant", "", nullptr, ""},
      {std::string(65496, 't'), "homeassistant", "", "--mqtt-discovery", "65536 bytes"},
  };
  for (const auto& c : cases) {
    MqttOptions o;
    o.Topic = c.Topic;
    o.Discovery = c.Discovery;
    o.ClientId = c.ClientId;
    const std::string why = NamesProblem(o);
    const std::string where = c.Topic.substr(0, 20) + " | " + c.Discovery + " | " + c.ClientId.substr(0, 20);
    if (!c.Option) {
      EXPECT_EQ(why, "") << where;
      continue;
    }
    EXPECT_EQ(why.rfind(c.Option, 0), 0u) << where << ": " << why;
    EXPECT_NE(why.find(c.Reason), std::string::npos) << where << ": " << why;
    // The value is shown, but never a raw control character or a stray byte.
    for (const char b : why) EXPECT_TRUE(static_cast<unsigned char>(b) >= 0x20 && b != 0x7F) << where << ": " << why;
    EXPECT_LT(why.size(), 300u) << where;
  }
  // The sea-level sensor's key is the longest: 7 bytes more than the temperature's.
  MqttOptions sea;
  sea.SeaLevel = true;
  sea.Topic = std::string(65488, 't');
  EXPECT_EQ(NamesProblem(sea), "");
  sea.Topic += 't';
  EXPECT_NE(NamesProblem(sea).find("--mqtt-discovery"), std::string::npos);
}

TEST(MqttTopics, PrefixesAndTheirTopics) {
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

// With the fast-fall warning, a binary sensor of its own: ON while the state
// says the pressure falls fast, with neither unit nor state class.
TEST(MqttDiscovery, TheFastFallAsAProblemBinarySensor) {
  MqttOptions o;
  o.FallWarning = true;
  const auto all = DiscoverySensors(o);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(DiscoveryTopic(o, all[3]), "homeassistant/binary_sensor/usb-barometer_pressure_falling_fast/config");
  const std::string config = DiscoveryConfig(o, all[3]);
  EXPECT_EQ(
      config.rfind("{\"name\":\"Pressure falling fast\",\"unique_id\":\"usb-barometer_pressure_falling_fast\","
                   "\"state_topic\":\"usb-barometer/state\",\"value_template\":\"{{ 'ON' if "
                   "value_json.pressure_falling_fast else 'OFF' }}\",\"device_class\":\"problem\",\"expire_after\":30,",
                   0),
      0u)
      << config;
  EXPECT_EQ(config.find("unit_of_measurement"), std::string::npos) << config;
  EXPECT_EQ(config.find("state_class"), std::string::npos) << config;
  // The sensors keep their unit and class beside it.
  EXPECT_NE(DiscoveryConfig(o, all[0]).find("\"state_class\":\"measurement\",\"unit_of_measurement\":\"hPa\""),
            std::string::npos);
}

// A value goes stale after three missed readings, and never sooner than 30 s.
TEST(MqttDiscovery, ValuesExpireAfterAFewIntervals) {
  const struct {
    double Interval;
    int Seconds;
  } cases[] = {{0.05, 30}, {1, 30}, {10, 30}, {10.1, 31}, {60, 180}, {86400, 259200}};
  for (const auto& c : cases) EXPECT_EQ(MqttExpireAfter(c.Interval), c.Seconds) << c.Interval;
  MqttOptions o;
  o.ExpireAfterSeconds = 180;
  for (const DiscoverySensor& s : DiscoverySensors(o)) {
    EXPECT_NE(DiscoveryConfig(o, s).find(",\"expire_after\":180,"), std::string::npos) << s.Key;
  }
}

}  // namespace
