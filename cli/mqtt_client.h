#pragma once
// What the MQTT client (cli/mqtt_client.cpp) leaves to each platform: TLS,
// and the words for an errno that libmosquitto leaves behind.
#include <string>

#include "cli/mqtt.h"
#include "monitor/failure.h"

struct mosquitto;

// With mqtts://, has the client check the broker's chain and name before it
// connects: against the system's CA certificates (Debian's on Linux, Windows'
// root store on Windows) and options.CaFile's. false with failure filled
// when it cannot.
bool SetUpMqttTls(mosquitto* handle, const MqttOptions& options, Failure& failure);
// The words for an errno a call of the library left; on Windows it leaves
// WinSock's codes there too.
std::string MqttErrnoText(int code);
// One call of the set-up: true when code is MOSQ_ERR_SUCCESS, else false
// with failure filled: "cannot WHAT" and the library's words.
bool MqttSetUp(int code, const char* what, Failure& failure);
