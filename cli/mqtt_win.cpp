// --mqtt is not offered on Windows: Debian has no MQTT client library built
// for MinGW, so there is nothing to link, and the help leaves it out.
#include "cli/mqtt.h"

const bool MqttOffered = false;
const char MqttUsage[] = "";
const char MqttHelp[] = "";

bool StartMqtt(const MqttOptions&, MqttReport, std::string& why) {
  why = "--mqtt is not offered by the Windows build";
  return false;
}

void PublishMqttState(const std::string&) {}

void SetMqttAvailable(bool) {}

void StopMqtt() {}
