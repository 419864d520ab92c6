// The MQTT client: libmosquitto (Debian's on Linux, a static build of
// Debian's source on Windows). Its network thread is ours because
// libmosquitto's own loop thread backs off by the square of the attempts and
// not at all after a refused login; every packet is still libmosquitto's.
// Only TLS is set up by each platform in its own way (cli/mqtt_client.h).
#include <mosquitto.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

#include "cli/mqtt.h"
#include "cli/mqtt_client.h"

const bool MqttOffered = true;

namespace {

constexpr int KeepAliveSeconds = 30;
constexpr int FirstRetrySeconds = 1;
constexpr int LongestRetrySeconds = 60;
// A broker that refuses the login is asked again only at the slowest pace.
constexpr int RefusedRetrySeconds = LongestRetrySeconds;
// A connection that the broker never answers counts as failed.
constexpr auto ConnectTimeout = std::chrono::seconds(15);
// The availability's payloads; the broker says the second for us as our last will.
constexpr std::string_view OnlinePayload = "online";
constexpr std::string_view OfflinePayload = "offline";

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
  std::string TlsError;  // OpenSSL's words for the last failure of TLS
  std::mutex FailureLock;
  std::string LastFailure;  // the library's words for the failure last told
};

std::unique_ptr<Client> Active;

// A call of the library that failed, told with the first call that failed
// so, and again only when the library's words change; the state and the
// availability failing in turn are one failure. A lost connection is told
// as an outage.
void Failed(Client& c, const std::string& call, int code) {
  if (code == MOSQ_ERR_SUCCESS || code == MOSQ_ERR_NO_CONN || code == MOSQ_ERR_CONN_LOST) return;
  const std::string words = mosquitto_strerror(code);
  {
    const std::lock_guard<std::mutex> hold(c.FailureLock);
    if (words == c.LastFailure) return;
    c.LastFailure = words;
  }
  c.Report("mqtt_failed", call + ": " + words);
}

void Publish(Client& c, const std::string& topic, const std::string& payload, int qos, bool retain) {
  const int code = mosquitto_publish(c.Handle, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(),
                                     qos, retain);
  Failed(c, "publishing to " + topic, code);
}

void PublishDiscovery(Client& c) {
  if (c.Options.Discovery.empty()) return;
  for (const DiscoverySensor& s : DiscoverySensors(c.Options)) {
    Publish(c, DiscoveryTopic(c.Options, s), DiscoveryConfig(c.Options, s), 1, true);
  }
}

std::string Address(const MqttOptions& o) {
  const bool v6 = o.Host.find(':') != std::string::npos;
  return (v6 ? "[" + o.Host + "]" : o.Host) + ':' + std::to_string(o.Port) + (o.Tls ? " (TLS)" : "");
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
    // The availability goes first: a state before it would reach Home
    // Assistant while the device still shows as offline.
    const std::lock_guard<std::mutex> hold(c.Lock);
    Publish(c, AvailabilityTopic(c.Options), std::string(c.Available ? OnlinePayload : OfflinePayload), 1, true);
    c.Connected = true;
  }
  // Sent on every connection: a broker that restarted without its retained
  // messages gets them again.
  PublishDiscovery(c);
  if (!c.Options.Discovery.empty()) {
    const std::string status = c.Options.Discovery + "/status";
    Failed(c, "subscribing to " + status, mosquitto_subscribe(c.Handle, nullptr, status.c_str(), 0));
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

// Whether the broker's certificate is made out to the host we asked for.
bool CertificateNames(const SSL* ssl, const std::string& host) {
  X509* certificate = SSL_get1_peer_certificate(ssl);
  if (!certificate) return false;
  const bool named = X509_check_ip_asc(certificate, host.c_str(), 0) == 1 ||
                     X509_check_host(certificate, host.c_str(), host.size(), 0, nullptr) == 1;
  X509_free(certificate);
  return named;
}

// OpenSSL's own words on why TLS failed reach us only through the library's
// log, while the connection is still there to ask which check of the
// certificate failed.
void OnLog(mosquitto* m, void* data, int level, const char* text) {
  Client& c = *static_cast<Client*>(data);
  if (level != MOSQ_LOG_ERR || std::strncmp(text, "OpenSSL Error", 13) != 0 || !c.TlsError.empty()) return;
  const char* words = std::strstr(text, ": ");
  c.TlsError = words ? words + 2 : text;
  const auto* ssl = static_cast<const SSL*>(mosquitto_ssl_get(m));
  const long verified = ssl ? SSL_get_verify_result(ssl) : X509_V_OK;
  if (verified == X509_V_OK) return;
  // libmosquitto checks the name itself and tells OpenSSL no more than that
  // something failed; a context of our own has OpenSSL check it.
  const bool misnamed = verified == X509_V_ERR_HOSTNAME_MISMATCH || verified == X509_V_ERR_IP_ADDRESS_MISMATCH ||
                        (verified == X509_V_ERR_UNSPECIFIED && !CertificateNames(ssl, c.Options.Host));
  if (misnamed) {
    c.TlsError += " (the certificate is not for " + c.Options.Host + ")";
  } else {
    c.TlsError += std::string(" (") + X509_verify_cert_error_string(verified) + ')';
  }
}

std::string Reason(Client& c, int code, int savedErrno) {
  if (code == MOSQ_ERR_TLS && !c.TlsError.empty()) return "TLS failed: " + c.TlsError;
  if (code == MOSQ_ERR_ERRNO && savedErrno != 0) return MqttErrnoText(savedErrno);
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
    Publish(c, AvailabilityTopic(c.Options), std::string(OfflinePayload), 1, true);
  }
  Failed(c, "leaving the broker", mosquitto_disconnect(c.Handle));
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < until && mosquitto_loop(c.Handle, 100, 1) == MOSQ_ERR_SUCCESS) {
  }
}

void RunNetwork(Client& c) {
  bool first = true;
  while (!c.Stopping) {
    errno = 0;
    c.TlsError.clear();
    int code = first ? mosquitto_connect_async(c.Handle, c.Options.Host.c_str(), c.Options.Port, KeepAliveSeconds)
                     : mosquitto_reconnect_async(c.Handle);
    int savedErrno = errno;
    first = false;
    c.Refused.clear();
    bool timedOut = false;
    if (code == MOSQ_ERR_SUCCESS) {
      const auto started = std::chrono::steady_clock::now();
      while (!c.Stopping) {
        errno = 0;
        code = mosquitto_loop(c.Handle, 500, 1);
        savedErrno = errno;
        if (code != MOSQ_ERR_SUCCESS) break;
        if (!c.Connected && c.Refused.empty() && std::chrono::steady_clock::now() - started > ConnectTimeout) {
          timedOut = true;
          break;
        }
      }
      if (c.Stopping) {
        Leave(c);
        return;
      }
    }
    // strerror(ETIMEDOUT)'s words, which Windows' C library does not have.
    const std::string reason = !c.Refused.empty() ? c.Refused
                               : timedOut         ? "Connection timed out"
                                                  : Reason(c, code, savedErrno);
    WentDown(c, reason, !c.Refused.empty());
    const int seconds = c.Refused.empty() ? c.RetrySeconds : RefusedRetrySeconds;
    if (c.Refused.empty()) c.RetrySeconds = std::min(c.RetrySeconds * 2, LongestRetrySeconds);
    std::unique_lock<std::mutex> hold(c.WaitLock);
    c.Wake.wait_for(hold, std::chrono::seconds(seconds), [&] { return c.Stopping.load(); });
  }
}

// Everything asked of the client before it connects.
bool SetUpClient(Client& c, Failure& failure) {
  const MqttOptions& o = c.Options;
  // Publishing from the poll only queues; the network thread sends.
  if (!MqttSetUp(mosquitto_threaded_set(c.Handle, true), "make the MQTT client thread-safe", failure)) return false;
  const std::string availability = AvailabilityTopic(o);
  if (!MqttSetUp(mosquitto_will_set(c.Handle, availability.c_str(), static_cast<int>(OfflinePayload.size()),
                                    OfflinePayload.data(), 1, true),
                 "set the MQTT last will", failure))
    return false;
  if (!o.User.empty() &&
      !MqttSetUp(mosquitto_username_pw_set(c.Handle, o.User.c_str(), o.Password.empty() ? nullptr : o.Password.c_str()),
                 "set the MQTT user", failure))
    return false;
  // The chain and the broker's name are always checked; there is no way to
  // turn that off, nor to fall back to plain text.
  if (o.Tls && !SetUpMqttTls(c.Handle, o, failure)) return false;
  mosquitto_connect_callback_set(c.Handle, OnConnect);
  mosquitto_message_callback_set(c.Handle, OnMessage);
  mosquitto_log_callback_set(c.Handle, OnLog);
  return true;
}

}  // namespace

bool MqttSetUp(int code, const char* what, Failure& failure) {
  if (code == MOSQ_ERR_SUCCESS) return true;
  failure = Failure{std::string("cannot ") + what,
                    code == MOSQ_ERR_ERRNO ? MqttErrnoText(errno) : std::string(mosquitto_strerror(code))};
  return false;
}

bool StartMqtt(const MqttOptions& options, MqttReport report, Failure& failure) {
  if (!MqttSetUp(mosquitto_lib_init(), "start the MQTT library", failure)) return false;
  auto owned = std::make_unique<Client>();
  Client* c = owned.get();
  c->Options = options;
  c->Report = std::move(report);
  errno = 0;
  c->Handle = mosquitto_new(options.ClientId.empty() ? nullptr : options.ClientId.c_str(), true, c);
  if (!c->Handle) {
    failure = Failure{"cannot make an MQTT client", std::strerror(errno)};
    mosquitto_lib_cleanup();
    return false;
  }
  bool started = SetUpClient(*c, failure);
  if (started) {
    try {
      c->Network = std::thread([c] { RunNetwork(*c); });
    } catch (const std::system_error& e) {
      // Under a limit of processes, say.
      failure = Failure{"cannot start the MQTT thread", e.what()};
      started = false;
    }
  }
  if (!started) {
    mosquitto_destroy(c->Handle);
    mosquitto_lib_cleanup();
    return false;
  }
  Active = std::move(owned);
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
    Publish(*Active, AvailabilityTopic(Active->Options), std::string(available ? OnlinePayload : OfflinePayload), 1,
            true);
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
