// TLS of the MQTT client on Windows: OpenSSL reads no store of Windows', so
// the client gets a context of ours that trusts Windows' root certificates
// and checks the broker's name (cli/tls_roots_win.h), and libmosquitto adds
// nothing of its own to it.
#include <winsock2.h>
#include <mosquitto.h>
#include <openssl/ssl.h>

#include <cstring>

#include "cli/mqtt_client.h"
#include "cli/tls_roots_win.h"
#include "log/system_text.h"

bool SetUpMqttTls(mosquitto* handle, const MqttOptions& o, Failure& failure) {
  SSL_CTX* context = NewVerifyingTlsContext(o.Host, o.CaFile, failure);
  if (!context) return false;
  // The client takes a reference of its own, freed with it.
  const int given = mosquitto_void_option(handle, MOSQ_OPT_SSL_CTX, context);
  SSL_CTX_free(context);
  // With its defaults the library would ask for a CA file or folder of its
  // own and refuse to connect without one.
  return MqttSetUp(given, "use the TLS context", failure) &&
         MqttSetUp(mosquitto_int_option(handle, MOSQ_OPT_SSL_CTX_WITH_DEFAULTS, 0), "keep the TLS context as made",
                   failure);
}

std::string MqttErrnoText(int code) {
  // WSAGetLastError()'s codes, which the library copies into errno, are
  // Windows' own; below them errno is the C library's.
  if (code >= WSABASEERR) return SystemErrorText(static_cast<unsigned long>(code));
  return std::strerror(code);
}
