#pragma once
// watch --mqtt: each reading to an MQTT broker, the barometer's availability
// (with the broker's last will for a reader that dies), and Home Assistant's
// discovery configs. The protocol is Debian's libmosquitto, run on a network
// thread of its own, so the poll never waits for the broker.
// Threads: StartMqtt, PublishMqttState, SetMqttAvailable and StopMqtt are
// the watch's, on its main thread; the MqttReport is called on the network
// thread, so what it does must be safe there (WriteOut and WriteErr are).
// The text functions keep nothing and may be called from any thread.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/failure.h"

struct MqttOptions {
  std::string Host;
  int Port = 1883;
  bool Tls = false;    // mqtts://: the broker's chain and name are checked
  std::string CaFile;  // "" for the system's CA certificates
  std::string User;    // "" for none
  std::string Password;
  std::string ClientId;                     // "" for one the library makes up
  std::string Topic = "usb-barometer";      // PREFIX/state, PREFIX/availability
  std::string Discovery = "homeassistant";  // "" when turned off
  bool SeaLevel = false;                    // the station's elevation is known
  bool FallWarning = false;                 // the state tells a fast fall
  int ExpireAfterSeconds = 30;              // a sensor's value is stale after this
};

// "[mqtt[s]://][USER[:PASSWORD]@]HOST[:PORT]", the host bracketed when it is
// an IPv6 address, the user and password percent-encoded as in a URL; the
// port 1883, or 8883 with mqtts. True when good, else false with what is
// wrong (without the password).
bool ParseMqttAddress(const std::string& text, MqttOptions& options, Failure& failure);
// The value as a message may quote it, in quotes: the password, if any, as
// ***, and no control character raw.
std::string MaskedMqttAddress(const std::string& text);

// Whether the topics and the client id are good as MQTT would send them;
// false with what is wrong, naming the option to blame.
bool CheckMqttNames(const MqttOptions& options, Failure& failure);
// A few poll intervals, and never under 30 s.
int MqttExpireAfter(double intervalSeconds);

std::string StateTopic(const MqttOptions& options);
std::string AvailabilityTopic(const MqttOptions& options);

// One Home Assistant sensor of the barometer.
enum class SensorOffered {
  Always,
  WithSeaLevel,     // when the station's elevation is known
  WithFallWarning,  // with a log and the fast-fall warning on
};
struct DiscoverySensor {
  const char* Component;    // Home Assistant's: "sensor" or "binary_sensor"
  const char* Key;          // the end of its unique id and config topic
  const char* Name;         // shown after the device's name
  const char* DeviceClass;  // Home Assistant's device class for the component
  const char* Unit;         // "" for a binary sensor
  const char* Field;        // the state's JSON field it shows
  SensorOffered Offered;
};
// The sensors offered with these options, in a fixed order.
std::vector<DiscoverySensor> DiscoverySensors(const MqttOptions& options);
std::string DiscoveryTopic(const MqttOptions& options, const DiscoverySensor& sensor);
std::string DiscoveryConfig(const MqttOptions& options, const DiscoverySensor& sensor);

// What the network thread tells the watch: the event's name and its detail
// (the broker's address, or why the connection went or was refused, or
// which call of the client failed and the library's words).
using MqttReport = std::function<void(std::string_view event, const std::string& detail)>;

// Whether this build offers --mqtt at all.
extern const bool MqttOffered;

// Starts the network thread; it connects, and reconnects with backoff, on
// its own. false with failure filled when the client or its thread cannot be
// made at all.
bool StartMqtt(const MqttOptions& options, MqttReport report, Failure& failure);
// The reading's JSON, published at once when connected, dropped otherwise.
void PublishMqttState(const std::string& json);
// Whether there is a fresh reading to show; published when it changes.
void SetMqttAvailable(bool available);
// Publishes offline and leaves the broker cleanly.
void StopMqtt();
