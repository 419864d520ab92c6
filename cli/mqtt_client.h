#pragma once
// What the MQTT client (cli/mqtt_client.cpp) leaves to each platform: TLS,
// and the words for an errno that libmosquitto leaves behind.
#include <string>

#include "cli/mqtt.h"

struct mosquitto;

// With mqtts://, has the client check the broker's chain and name before it
// connects: against the system's CA certificates (Debian's on Linux, Windows'
// root store on Windows) and options.CaFile's. false with why filled when it
// cannot.
bool SetUpMqttTls(mosquitto* handle, const MqttOptions& options, std::string& why);
// The words for an errno a call of the library left; on Windows it leaves
// WinSock's codes there too.
std::string MqttErrnoText(int code);
// One call of the set-up: true when code is MOSQ_ERR_SUCCESS, else false
// with why filled as "cannot WHAT: the library's words".
bool MqttSetUp(int code, const char* what, std::string& why);
