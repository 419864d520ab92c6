// TLS of the MQTT client on Linux: libmosquitto's own, with Debian's CA
// certificates unless a CA file is given.
#include <mosquitto.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/mqtt_client.h"

namespace {

// Debian's CA certificates, as OpenSSL looks them up by hash.
constexpr char SystemCaFolder[] = "/etc/ssl/certs";

}  // namespace

bool SetUpMqttTls(mosquitto* handle, const MqttOptions& o, Failure& failure) {
  const char* file = o.CaFile.empty() ? nullptr : o.CaFile.c_str();
  const char* folder = file ? nullptr : SystemCaFolder;
  // The library tells a file it cannot open only as a bad argument.
  if (file) {
    errno = 0;
    std::FILE* f = std::fopen(file, "r");
    if (!f) {
      failure = Failure{"cannot read the CA file " + o.CaFile, std::strerror(errno)};
      return false;
    }
    std::fclose(f);
  }
  return MqttSetUp(mosquitto_tls_set(handle, file, folder, nullptr, nullptr, nullptr),
                   file ? "use the CA file" : "use the system's CA certificates", failure) &&
         MqttSetUp(mosquitto_tls_opts_set(handle, 1, nullptr, nullptr), "ask for the broker's certificate", failure) &&
         MqttSetUp(mosquitto_tls_insecure_set(handle, false), "check the broker's name", failure);
}

std::string MqttErrnoText(int code) { return std::strerror(code); }
