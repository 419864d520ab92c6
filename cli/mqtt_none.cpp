// --mqtt is not offered by a Windows build made on Windows itself (Visual
// Studio, MSYS2): the static OpenSSL and libmosquitto come from
// tools/windows-deps, which builds them on Debian. The help leaves it out.
#include "cli/mqtt.h"

const bool MqttOffered = false;

bool StartMqtt(const MqttOptions&, MqttReport, Failure& failure) {
  failure = OwnFailure("--mqtt is not offered by this build");
  return false;
}

void PublishMqttState(const std::string&) {}

void SetMqttAvailable(bool) {}

void StopMqtt() {}
