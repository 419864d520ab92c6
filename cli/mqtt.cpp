#include "cli/mqtt.h"

#include "cli/metrics.h"
#include "cli/output.h"
#include "cli/system.h"
#include "monitor/texts.h"

namespace {

// The sensors, each a row; the sea-level pressure is there only when the
// station's elevation is known.
constexpr DiscoverySensor Sensors[] = {
    {"pressure", "Pressure", "atmospheric_pressure", "hPa", "pressure_hpa", false},
    {"temperature", "Temperature", "temperature", "°C", "temperature_c", false},
    {"altitude", "Altitude", "distance", "m", "altitude_m", false},
    {"pressure_sea_level", "Sea-level pressure", "atmospheric_pressure", "hPa", "pressure_sea_level_hpa", true},
};

// Home Assistant takes ids of [a-zA-Z0-9_-] only; the rest become _.
std::string IdFrom(const std::string& text) {
  std::string id = text;
  for (char& c : id) {
    const bool fits =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!fits) c = '_';
  }
  return id;
}

}  // namespace

bool ParseMqttAddress(const std::string& text, MqttOptions& o) {
  std::string rest = text;
  if (rest.rfind("mqtt://", 0) == 0) rest = rest.substr(7);
  // The password may hold an @; the host never does.
  if (const std::size_t at = rest.rfind('@'); at != std::string::npos) {
    const std::string user = rest.substr(0, at);
    rest = rest.substr(at + 1);
    const std::size_t colon = user.find(':');
    o.User = user.substr(0, colon);
    if (colon != std::string::npos) o.Password = user.substr(colon + 1);
    if (o.User.empty()) return false;
  }
  std::string portText;
  if (!rest.empty() && rest.front() == '[') {
    const std::size_t close = rest.find(']');
    if (close == std::string::npos || close < 2) return false;
    o.Host = rest.substr(1, close - 1);
    const std::string after = rest.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return false;
      portText = after.substr(1);
      if (!ParsePort(portText, o.Port)) return false;
    }
  } else {
    const std::size_t colon = rest.find(':');
    o.Host = rest.substr(0, colon);
    if (colon != std::string::npos && !ParsePort(rest.substr(colon + 1), o.Port)) return false;
  }
  if (o.Host.empty() || o.Host.find_first_of("/?#@ ") != std::string::npos) return false;
  return true;
}

bool IsTopicPrefix(const std::string& text) {
  if (text.empty() || text.find_first_of("+#") != std::string::npos) return false;
  return text.front() != '/' && text.back() != '/' && text.find("//") == std::string::npos;
}

std::string StateTopic(const MqttOptions& o) { return o.Topic + "/state"; }
std::string AvailabilityTopic(const MqttOptions& o) { return o.Topic + "/availability"; }

std::vector<DiscoverySensor> DiscoverySensors(const MqttOptions& o) {
  std::vector<DiscoverySensor> offered;
  for (const DiscoverySensor& s : Sensors) {
    if (!s.NeedsSeaLevel || o.SeaLevel) offered.push_back(s);
  }
  return offered;
}

// One config topic a sensor, named after its unique id, as Home Assistant
// advises for entities that have one.
std::string DiscoveryTopic(const MqttOptions& o, const DiscoverySensor& s) {
  return o.Discovery + "/sensor/" + IdFrom(o.Topic) + '_' + s.Key + "/config";
}

// The field names are those of Home Assistant's MQTT sensor and its
// discovery; the device block is the same in every config, so the sensors
// show as one device. The ids follow the topic prefix, which tells two
// barometers on one broker apart.
std::string DiscoveryConfig(const MqttOptions& o, const DiscoverySensor& s) {
  const std::string node = IdFrom(o.Topic);
  const std::string device = "{\"identifiers\":[" + JsonString(node) +
                             "],\"name\":" + JsonString(Utf8FromUi(WindowTitleText)) + "," +
                             "\"model\":\"USB HID barometer 2015:0802\",\"sw_version\":\"" BAROMETER_VERSION "\"}";
  return "{\"name\":" + JsonString(s.Name) + ",\"unique_id\":" + JsonString(node + '_' + s.Key) +
         ",\"state_topic\":" + JsonString(StateTopic(o)) +
         ",\"value_template\":" + JsonString(std::string("{{ value_json.") + s.Field + " }}") +
         ",\"device_class\":" + JsonString(s.DeviceClass) +
         ",\"state_class\":\"measurement\",\"unit_of_measurement\":" + JsonString(s.Unit) +
         ",\"availability_topic\":" + JsonString(AvailabilityTopic(o)) +
         ",\"payload_available\":\"online\",\"payload_not_available\":\"offline\",\"device\":" + device + "}";
}
