#pragma once
// The reader's texts: a reading as the window's rows, as one line, as JSON,
// its values in the window's one-decimal texts.
// Threads: each function only makes a text of its arguments and keeps
// nothing, so any thread may call it; the MQTT network thread tells its
// events through EventText and EventJson.
#include <cstdint>
#include <string>
#include <string_view>

#include "cli/cli_platform.h"
#include "cli/reading.h"
#include "log/log_reader.h"
#include "log/log_time.h"
#include "monitor/pressure_tendency.h"

// Each takes the change over the last 3 hours from the log, or null when no
// log was given (it is then left out). A reading with its sea-level pressure
// (--elevation) shows it too.

// The window's four rows (caption, value, unit) and the tendency's words.
std::string ReadingRows(const Reading& r, const ThreeHourTendency* threeHours = nullptr);
// One line: time, the four values with their units, the tendency's words.
std::string ReadingLine(const Reading& r, std::int64_t unixSeconds, const ThreeHourTendency* threeHours = nullptr);
// One JSON object on one line, without the newline. With a log,
// tendency_3h_hpa, tendency_3h_code and tendency_3h are null until it
// reaches back 3 hours. `fields` adds members at the end.
std::string ReadingJson(const Reading& r, std::int64_t unixSeconds, const ThreeHourTendency* threeHours = nullptr,
                        std::string_view fields = {});
// ,"log_skipped":{"rows":7,"not_log_rows":5,"first_line":31,...} for
// ReadingJson when reading the log skipped rows; "" when it skipped none.
std::string LogSkippedJson(const LogScanCounts& counts);
// Where a barometer that cannot be opened is explained.
#define CLI_SEE_DOCTOR " (see: " CLI_NAME " doctor)"

// What watch reports besides readings: its name in JSON, its words in text.
struct WatchEvent {
  const char* Name;
  const char* Text;
};
inline constexpr WatchEvent WatchEvents[] = {
    {"absent", "no barometer plugged in; waiting for it"},
    {"unplugged", "barometer unplugged"},
    {"connected", "barometer connected"},
    {"cannot_open", "barometer plugged in, but it cannot be opened" CLI_SEE_DOCTOR},
    {"read_failed", "the barometer did not deliver its report"},
    {"log_failed", "the log cannot be written; its rows wait in memory"},
    {"log_resumed", "the log is written again"},
    {"mqtt_connected", "connected to the MQTT broker"},
    {"mqtt_disconnected", "not connected to the MQTT broker, trying again:"},
    {"mqtt_failed", "the MQTT client failed at"},
    {"pressure_falling_fast", "the pressure is falling fast:"},
    {"pressure_falling_eased", "the pressure's fast fall has eased:"},
};
// The words of an event of the table; the name itself for any other.
std::string EventText(std::string_view event);

// {"time":...,"event":"..."} for the changes watch reports; `fields` adds
// members (",\"rows\":3").
std::string EventJson(std::string_view event, std::int64_t unixSeconds, std::string_view fields = {});

// "1 row", "3 rows": a count with its noun.
std::string CountText(std::int64_t n, const char* one, const char* many);

// A value as a JSON number in the window's text (one decimal); null for NaN
// and the infinities, which JSON has no number for.
std::string JsonNumber(double value);
std::string JsonString(std::string_view text);
