// The MQTT client on Linux: Debian's libmosquitto. Its network thread is
// ours because libmosquitto's own loop thread backs off by the square of
// the attempts and not at all after a refused login; every packet is still
// libmosquitto's.
#include <mosquitto.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "cli/mqtt.h"

const bool MqttOffered = true;
const char MqttUsage[] =
    "\n                               [--mqtt [USER@]HOST[:PORT] [--mqtt-topic PREFIX] [--mqtt-discovery PREFIX|none]]";
const char MqttHelp[] =
    "  --mqtt [mqtt://][USER[:PASSWORD]@]HOST[:PORT]\n"
    "                    publishes every reading to an MQTT broker (watch; port 1883\n"
    "                    unless given; the password may come from BAROMETER_MQTT_PASSWORD)\n"
    "  --mqtt-topic PREFIX      topics PREFIX/state and PREFIX/availability\n"
    "                           (default usb-barometer)\n"
    "  --mqtt-discovery PREFIX  Home Assistant's discovery prefix (default\n"
    "                           homeassistant; none: no discovery)\n";

namespace {

constexpr int KeepAliveSeconds = 30;
constexpr int FirstRetrySeconds = 1;
constexpr int LongestRetrySeconds = 60;
// A broker that refuses the login is asked again only at the slowest pace.
constexpr int RefusedRetrySeconds = LongestRetrySeconds;
// A connection that the broker never answers counts as failed.
constexpr auto ConnectTimeout = std::chrono::seconds(15);

struct Client {
  MqttOptions Options;
  MqttReport Report;
  mosquitto* Handle = nullptr;
  std::thread Network;
  std::atomic<bool> Connected{false};
  std::atomic<bool> Stopping{false};
  std::mutex Lock;  // Available, and the order of availability messages
  bool Available = false;
  std::mutex WaitLock;
  std::condition_variable Wake;
  // The network thread's own.
  int RetrySeconds = FirstRetrySeconds;
  std::string Refused;   // the broker's reason for the last refusal
  bool WasUp = false;    // told the watch about a connection since the last outage
  std::string LastDown;  // the outage reason last told
};

std::unique_ptr<Client> Active;

void Publish(Client& c, const std::string& topic, const std::string& payload, int qos, bool retain) {
  mosquitto_publish(c.Handle, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), qos, retain);
}

void PublishDiscovery(Client& c) {
  if (c.Options.Discovery.empty()) return;
  for (const DiscoverySensor& s : DiscoverySensors(c.Options)) {
    Publish(c, DiscoveryTopic(c.Options, s), DiscoveryConfig(c.Options, s), 1, true);
  }
}

std::string Address(const MqttOptions& o) {
  const bool v6 = o.Host.find(':') != std::string::npos;
  return (v6 ? "[" + o.Host + "]" : o.Host) + ':' + std::to_string(o.Port);
}

void OnConnect(mosquitto*, void* data, int code) {
  Client& c = *static_cast<Client*>(data);
  if (code != 0) {
    c.Refused = mosquitto_connack_string(code);
    return;
  }
  c.Refused.clear();
  c.RetrySeconds = FirstRetrySeconds;
  {
    const std::lock_guard<std::mutex> hold(c.Lock);
    c.Connected = true;
    Publish(c, AvailabilityTopic(c.Options), c.Available ? "online" : "offline", 1, true);
  }
  // Sent on every connection: a broker that restarted without its retained
  // messages gets them again.
  PublishDiscovery(c);
  if (!c.Options.Discovery.empty()) {
    mosquitto_subscribe(c.Handle, nullptr, (c.Options.Discovery + "/status").c_str(), 0);
  }
  c.WasUp = true;
  c.LastDown.clear();
  c.Report("mqtt_connected", Address(c.Options));
}

// Home Assistant says "online" on its status topic when it starts; it then
// reads the discovery configs afresh.
void OnMessage(mosquitto*, void* data, const mosquitto_message* m) {
  Client& c = *static_cast<Client*>(data);
  const std::string_view payload(static_cast<const char*>(m->payload), m->payloadlen > 0 ? m->payloadlen : 0);
  if (payload == "online") PublishDiscovery(c);
}

std::string Reason(int code, int savedErrno) {
  if (code == MOSQ_ERR_ERRNO && savedErrno != 0) return std::strerror(savedErrno);
  if (code == MOSQ_ERR_CONN_LOST || code == MOSQ_ERR_NO_CONN) return "the connection was lost";
  return mosquitto_strerror(code);
}

// Says once per outage that the broker is out of reach; a refusal is told
// again only when the broker gives another reason.
void WentDown(Client& c, const std::string& reason, bool refused) {
  c.Connected = false;
  if (c.WasUp || c.LastDown.empty() || (refused && reason != c.LastDown)) {
    c.Report("mqtt_disconnected", Address(c.Options) + ": " + reason);
    c.LastDown = reason;
  }
  c.WasUp = false;
}

// Publishes offline, so that a reader that was stopped shows as such
// without waiting for the will, and leaves.
void Leave(Client& c) {
  if (!c.Connected) return;
  {
    const std::lock_guard<std::mutex> hold(c.Lock);
    c.Connected = false;
    Publish(c, AvailabilityTopic(c.Options), "offline", 1, true);
  }
  mosquitto_disconnect(c.Handle);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < until && mosquitto_loop(c.Handle, 100, 1) == MOSQ_ERR_SUCCESS) {
  }
}

void RunNetwork(Client& c) {
  bool first = true;
  while (!c.Stopping) {
    errno = 0;
    int code = first ? mosquitto_connect_async(c.Handle, c.Options.Host.c_str(), c.Options.Port, KeepAliveSeconds)
                     : mosquitto_reconnect_async(c.Handle);
    int savedErrno = errno;
    first = false;
    c.Refused.clear();
    if (code == MOSQ_ERR_SUCCESS) {
      const auto started = std::chrono::steady_clock::now();
      while (!c.Stopping) {
        errno = 0;
        code = mosquitto_loop(c.Handle, 500, 1);
        savedErrno = errno;
        if (code != MOSQ_ERR_SUCCESS) break;
        if (!c.Connected && c.Refused.empty() && std::chrono::steady_clock::now() - started > ConnectTimeout) {
          code = MOSQ_ERR_ERRNO;
          savedErrno = ETIMEDOUT;
          break;
        }
      }
      if (c.Stopping) {
        Leave(c);
        return;
      }
    }
    WentDown(c, c.Refused.empty() ? Reason(code, savedErrno) : c.Refused, !c.Refused.empty());
    const int seconds = c.Refused.empty() ? c.RetrySeconds : RefusedRetrySeconds;
    if (c.Refused.empty()) c.RetrySeconds = std::min(c.RetrySeconds * 2, LongestRetrySeconds);
    std::unique_lock<std::mutex> hold(c.WaitLock);
    c.Wake.wait_for(hold, std::chrono::seconds(seconds), [&] { return c.Stopping.load(); });
  }
}

}  // namespace

bool StartMqtt(const MqttOptions& options, MqttReport report, std::string& why) {
  mosquitto_lib_init();
  auto owned = std::make_unique<Client>();
  Client* c = owned.get();
  c->Options = options;
  c->Report = std::move(report);
  c->Handle = mosquitto_new(nullptr, true, c);
  if (!c->Handle) {
    why = std::string("cannot make an MQTT client: ") + std::strerror(errno);
    mosquitto_lib_cleanup();
    return false;
  }
  // Publishing from the poll only queues; the network thread sends.
  mosquitto_threaded_set(c->Handle, true);
  const std::string availability = AvailabilityTopic(options);
  mosquitto_will_set(c->Handle, availability.c_str(), 7, "offline", 1, true);
  if (!options.User.empty()) {
    mosquitto_username_pw_set(c->Handle, options.User.c_str(),
                              options.Password.empty() ? nullptr : options.Password.c_str());
  }
  mosquitto_connect_callback_set(c->Handle, OnConnect);
  mosquitto_message_callback_set(c->Handle, OnMessage);
  Active = std::move(owned);
  c->Network = std::thread([c] { RunNetwork(*c); });
  return true;
}

void PublishMqttState(const std::string& json) {
  // Not queued while the broker is away: the state is a live value.
  if (Active && Active->Connected) Publish(*Active, StateTopic(Active->Options), json, 0, false);
}

void SetMqttAvailable(bool available) {
  if (!Active) return;
  const std::lock_guard<std::mutex> hold(Active->Lock);
  if (Active->Available == available) return;
  Active->Available = available;
  if (Active->Connected)
    Publish(*Active, AvailabilityTopic(Active->Options), available ? "online" : "offline", 1, true);
}

void StopMqtt() {
  if (!Active) return;
  {
    const std::lock_guard<std::mutex> hold(Active->WaitLock);
    Active->Stopping = true;
  }
  Active->Wake.notify_all();
  if (Active->Network.joinable()) Active->Network.join();
  mosquitto_destroy(Active->Handle);
  mosquitto_lib_cleanup();
  Active.reset();
}
