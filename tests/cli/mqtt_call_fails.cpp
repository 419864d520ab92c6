// Preloaded over libmosquitto for a test: while the file named by
// BAROMETER_TEST_MQTT_FAIL holds a libmosquitto error code, every publish
// fails with it. No broker refuses a publish that the reader checked, so
// this is how the telling of a failed call is seen.
#include <dlfcn.h>
#include <mosquitto.h>

#include <cstdio>
#include <cstdlib>

namespace {

using PublishCall = int (*)(mosquitto*, int*, const char*, int, const void*, int, bool);

int FailureCode() {
  const char* path = std::getenv("BAROMETER_TEST_MQTT_FAIL");
  std::FILE* f = path ? std::fopen(path, "r") : nullptr;
  if (!f) return MOSQ_ERR_SUCCESS;
  int code = MOSQ_ERR_SUCCESS;
  if (std::fscanf(f, "%d", &code) != 1) code = MOSQ_ERR_SUCCESS;
  std::fclose(f);
  return code;
}

}  // namespace

extern "C" int mosquitto_publish(mosquitto* m, int* id, const char* topic, int length, const void* payload, int qos,
                                 bool retain) {
  if (const int code = FailureCode(); code != MOSQ_ERR_SUCCESS) return code;
  static const auto real = reinterpret_cast<PublishCall>(dlsym(RTLD_NEXT, "mosquitto_publish"));
  return real(m, id, topic, length, payload, qos, retain);
}
