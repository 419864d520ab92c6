#include "cli/mqtt.h"

#include <algorithm>
#include <cmath>

#include "cli/metrics.h"
#include "cli/output.h"
#include "system/system.h"
#include "monitor/texts.h"
#include "resources/usb_ids.h"

namespace {

// The sensors, each a row; the sea-level pressure is there only when the
// station's elevation is known, the fast fall only with its warning.
constexpr DiscoverySensor Sensors[] = {
    {"sensor", "pressure", "Pressure", "atmospheric_pressure", "hPa", "pressure_hpa", SensorOffered::Always},
    {"sensor", "temperature", "Temperature", "temperature", "°C", "temperature_c", SensorOffered::Always},
    {"sensor", "altitude", "Altitude", "distance", "m", "altitude_m", SensorOffered::Always},
    {"sensor", "pressure_sea_level", "Sea-level pressure", "atmospheric_pressure", "hPa", "pressure_sea_level_hpa",
     SensorOffered::WithSeaLevel},
    {"binary_sensor", "pressure_falling_fast", "Pressure falling fast", "problem", "", "pressure_falling_fast",
     SensorOffered::WithFallWarning},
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

constexpr char PlainScheme[] = "mqtt://";
constexpr char TlsScheme[] = "mqtts://";
// MQTT gives every string a two-byte length.
constexpr std::size_t LongestMqttString = 65535;

bool StartsWith(const std::string& text, std::string_view start) { return text.rfind(start, 0) == 0; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// RFC 3986's percent-encoding; false for a % without two hex digits.
bool PercentDecoded(const std::string& text, std::string& decoded) {
  decoded.clear();
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '%') {
      decoded += text[at];
      continue;
    }
    if (at + 2 >= text.size()) return false;
    const int high = HexDigit(text[at + 1]);
    const int low = HexDigit(text[at + 2]);
    if (high < 0 || low < 0) return false;
    decoded += static_cast<char>(high * 16 + low);
    at += 2;
  }
  return true;
}

// The code point at `at` of strict UTF-8 (no overlong form, no surrogate,
// nothing past U+10FFFF), moving `at` past it; false when the bytes there
// are not one.
bool NextCodePoint(std::string_view text, std::size_t& at, char32_t& point) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  int more = 0;
  char32_t least = 0;
  if (lead < 0x80) {
    point = lead;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    point = lead & 0x1F;
    more = 1;
    least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    point = lead & 0x0F;
    more = 2;
    least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    point = lead & 0x07;
    more = 3;
    least = 0x10000;
  } else {
    return false;
  }
  if (at + more >= text.size()) return false;
  for (int i = 1; i <= more; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return false;
    point = (point << 6) | (byte(at + i) & 0x3F);
  }
  if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return false;
  at += more + 1;
  return true;
}

std::string CodePointText(char32_t point) {
  constexpr char Digits[] = "0123456789ABCDEF";
  std::string text = "U+";
  for (int shift = point > 0xFFFF ? 20 : 12; shift >= 0; shift -= 4) text += Digits[(point >> shift) & 0xF];
  return text;
}

// What MQTT's strings may not hold, as brokers check them, and in a topic
// or the like no wildcard: "" when the text fits, else the reason.
std::string TextProblem(std::string_view text, bool wildcardsRefused) {
  if (text.empty()) return "is empty";
  for (std::size_t at = 0; at < text.size();) {
    char32_t point = 0;
    if (!NextCodePoint(text, at, point)) return "is not valid UTF-8 (at byte " + std::to_string(at + 1) + ")";
    if (point <= 0x1F || (point >= 0x7F && point <= 0x9F)) {
      return "holds the control character " + CodePointText(point);
    }
    if ((point & 0xFFFE) == 0xFFFE || (point >= 0xFDD0 && point <= 0xFDEF)) {
      return "holds the noncharacter " + CodePointText(point);
    }
    if (wildcardsRefused && (point == '+' || point == '#')) {
      return std::string("holds the wildcard ") + static_cast<char>(point) + ", which no published topic may";
    }
  }
  return "";
}

// A topic prefix of our own goes before "/state" and the others: it keeps
// to the rules of a topic, has no empty level and is not a broker's own.
std::string PrefixProblem(const std::string& text) {
  if (std::string why = TextProblem(text, true); !why.empty()) return why;
  if (text.front() == '$') return "begins with $, which brokers keep for their own topics";
  if (text.front() == '/' || text.back() == '/' || text.find("//") != std::string::npos) {
    return "has an empty level (a / at an end, or //)";
  }
  return "";
}

// The value as a message may show it: bytes that are no printable text as
// \xNN, and a long one cut short.
std::string Shown(const std::string& text) {
  constexpr std::size_t Longest = 60;
  constexpr char Digits[] = "0123456789abcdef";
  std::string shown;
  for (std::size_t at = 0; at < text.size() && at < Longest;) {
    const std::size_t from = at;
    char32_t point = 0;
    const bool good = NextCodePoint(text, at, point) && point > 0x1F && !(point >= 0x7F && point <= 0x9F);
    if (good) {
      shown.append(text, from, at - from);
      continue;
    }
    // A control character of two bytes is shown as both.
    if (at == from) at = from + 1;
    for (std::size_t i = from; i < at; ++i) {
      const auto b = static_cast<unsigned char>(text[i]);
      shown += std::string("\\x") + Digits[b >> 4] + Digits[b & 0xF];
    }
  }
  if (text.size() > Longest) shown += "...";
  return "\"" + shown + "\"";
}

}  // namespace

bool ParseMqttAddress(const std::string& text, MqttOptions& o, Failure& failure) {
  std::string rest = text;
  o.Tls = StartsWith(rest, TlsScheme);
  o.Port = o.Tls ? 8883 : 1883;
  if (o.Tls) {
    rest = rest.substr(sizeof TlsScheme - 1);
  } else if (StartsWith(rest, PlainScheme)) {
    rest = rest.substr(sizeof PlainScheme - 1);
  }
  // Any other scheme is a mistake, not a host.
  const std::size_t scheme = rest.find("://");
  if (scheme != std::string::npos && scheme > 0 &&
      scheme == rest.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+.-")) {
    return Refused(failure, "the scheme is not mqtt:// or mqtts://");
  }
  // The password may hold an @; the host never does.
  if (const std::size_t at = rest.rfind('@'); at != std::string::npos) {
    const std::string user = rest.substr(0, at);
    rest = rest.substr(at + 1);
    const std::size_t colon = user.find(':');
    if (!PercentDecoded(user.substr(0, colon), o.User) ||
        (colon != std::string::npos && !PercentDecoded(user.substr(colon + 1), o.Password))) {
      return Refused(failure, "a % in the user or the password is not followed by two hex digits");
    }
    if (o.User.empty()) return Refused(failure, "the user is empty");
    if (o.User.find('\0') != std::string::npos || o.Password.find('\0') != std::string::npos) {
      return Refused(failure, "the user or the password holds a NUL byte");
    }
    if (const std::string why = TextProblem(o.User, false); !why.empty()) return Refused(failure, "the user " + why);
  }
  constexpr char BadPort[] = "the port is not a number from 1 to 65535";
  if (!rest.empty() && rest.front() == '[') {
    const std::size_t close = rest.find(']');
    if (close == std::string::npos || close < 2) return Refused(failure, "an IPv6 address needs its closing ]");
    o.Host = rest.substr(1, close - 1);
    const std::string after = rest.substr(close + 1);
    if (!after.empty() && (after.front() != ':' || !ParsePort(after.substr(1), o.Port)))
      return Refused(failure, BadPort);
  } else {
    const std::size_t colon = rest.find(':');
    o.Host = rest.substr(0, colon);
    if (colon != std::string::npos && !ParsePort(rest.substr(colon + 1), o.Port)) return Refused(failure, BadPort);
  }
  if (o.Host.empty()) return Refused(failure, "the host is missing");
  if (o.Host.find_first_of("/?#@ ") != std::string::npos)
    return Refused(failure, "the host holds one of / ? # @ or a space");
  return true;
}

std::string MaskedMqttAddress(const std::string& text) {
  // Split as ParseMqttAddress splits, after any scheme: the user ends at the
  // first colon, the password at the last @.
  const std::size_t at = text.rfind('@');
  if (at == std::string::npos) return Shown(text);
  std::size_t start = 0;
  if (StartsWith(text, TlsScheme)) start = sizeof TlsScheme - 1;
  else if (StartsWith(text, PlainScheme)) start = sizeof PlainScheme - 1;
  const std::size_t colon = text.find(':', start);
  if (colon == std::string::npos || colon > at) return Shown(text);
  return Shown(text.substr(0, colon + 1) + "***" + text.substr(at));
}

bool CheckMqttNames(const MqttOptions& o, Failure& failure) {
  if (const std::string why = PrefixProblem(o.Topic); !why.empty())
    return Refused(failure, "--mqtt-topic " + Shown(o.Topic) + ' ' + why);
  if (!o.Discovery.empty()) {
    if (const std::string why = PrefixProblem(o.Discovery); !why.empty()) {
      return Refused(failure, "--mqtt-discovery " + Shown(o.Discovery) + ' ' + why);
    }
  }
  if (!o.ClientId.empty()) {
    if (const std::string why = TextProblem(o.ClientId, true); !why.empty()) {
      return Refused(failure, "--mqtt-client-id " + Shown(o.ClientId) + ' ' + why);
    }
    if (o.ClientId.size() > LongestMqttString) {
      return Refused(failure, "--mqtt-client-id is " + std::to_string(o.ClientId.size()) + " bytes long; MQTT allows " +
                                  std::to_string(LongestMqttString));
    }
  }
  // The longest of the topics each prefix goes into, with what we add.
  const std::size_t own = AvailabilityTopic(o).size();
  if (own > LongestMqttString) {
    return Refused(failure, "--mqtt-topic makes topics of up to " + std::to_string(own) + " bytes; MQTT allows " +
                                std::to_string(LongestMqttString));
  }
  std::size_t discovery = 0;
  for (const DiscoverySensor& s : DiscoverySensors(o)) {
    if (!o.Discovery.empty()) discovery = std::max(discovery, DiscoveryTopic(o, s).size());
  }
  if (discovery > LongestMqttString) {
    return Refused(failure, "--mqtt-discovery with this --mqtt-topic makes topics of up to " +
                                std::to_string(discovery) + " bytes; MQTT allows " + std::to_string(LongestMqttString));
  }
  return true;
}

int MqttExpireAfter(double intervalSeconds) {
  // Three missed readings in a row, as a sensor's value that is not stale.
  constexpr int Fewest = 30;
  const double seconds = std::ceil(3.0 * intervalSeconds);
  return seconds > Fewest ? static_cast<int>(seconds) : Fewest;
}

std::string StateTopic(const MqttOptions& o) { return o.Topic + "/state"; }
std::string AvailabilityTopic(const MqttOptions& o) { return o.Topic + "/availability"; }

std::vector<DiscoverySensor> DiscoverySensors(const MqttOptions& o) {
  std::vector<DiscoverySensor> offered;
  for (const DiscoverySensor& s : Sensors) {
    if (s.Offered == SensorOffered::Always || (s.Offered == SensorOffered::WithSeaLevel && o.SeaLevel) ||
        (s.Offered == SensorOffered::WithFallWarning && o.FallWarning))
      offered.push_back(s);
  }
  return offered;
}

// One config topic a sensor, named after its unique id, as Home Assistant
// advises for entities that have one.
std::string DiscoveryTopic(const MqttOptions& o, const DiscoverySensor& s) {
  return o.Discovery + '/' + s.Component + '/' + IdFrom(o.Topic) + '_' + s.Key + "/config";
}

// The field names are those of Home Assistant's MQTT sensor and its
// discovery; the device block is the same in every config, so the sensors
// show as one device. The ids follow the topic prefix, which tells two
// barometers on one broker apart.
std::string DiscoveryConfig(const MqttOptions& o, const DiscoverySensor& s) {
  const std::string node = IdFrom(o.Topic);
  const std::string device =
      "{\"identifiers\":[" + JsonString(node) + "],\"name\":" + JsonString(Utf8FromUi(WindowTitleText)) + "," +
      "\"model\":\"USB HID barometer " BAROMETER_USB_ID_TEXT "\",\"sw_version\":\"" BAROMETER_VERSION "\"}";
  // A binary sensor is ON or OFF, and has neither unit nor state class; a
  // state without the field (the 3-hour change not known yet) is OFF.
  const bool binary = *s.Unit == '\0';
  const std::string value = binary ? std::string("{{ 'ON' if value_json.") + s.Field + " else 'OFF' }}"
                                   : std::string("{{ value_json.") + s.Field + " }}";
  const std::string measured =
      binary ? "" : ",\"state_class\":\"measurement\",\"unit_of_measurement\":" + JsonString(s.Unit);
  return "{\"name\":" + JsonString(s.Name) + ",\"unique_id\":" + JsonString(node + '_' + s.Key) +
         ",\"state_topic\":" + JsonString(StateTopic(o)) + ",\"value_template\":" + JsonString(value) +
         ",\"device_class\":" + JsonString(s.DeviceClass) + measured +
         ",\"expire_after\":" + std::to_string(o.ExpireAfterSeconds) +
         ",\"availability_topic\":" + JsonString(AvailabilityTopic(o)) +
         ",\"payload_available\":\"online\",\"payload_not_available\":\"offline\",\"device\":" + device + "}";
}
