#pragma once
// The 3-hour pressure tendency from a log's last hours.
#include <cstdint>

#include "log/log_reader.h"
#include "monitor/pressure_tendency.h"

// Fills `history` with the log's measured pressures of the last 3 h 10 min
// before `nowUnixSeconds` (rows after it left out); false when the log
// cannot be read or is not a barometer log. `skipped`, when given, gets
// what the scan skipped, for the caller to tell.
bool LoadPressureHistory(const char* path, std::int64_t nowUnixSeconds, PressureHistory* history,
                         LogScanCounts* skipped = nullptr);

// The 3-hour tendency at `nowUnixSeconds` from a fresh read of the log; not
// known when an end has no reading or the log cannot be read.
ThreeHourTendency ThreeHourTendencyFromLog(const char* path, std::int64_t nowUnixSeconds,
                                           LogScanCounts* skipped = nullptr);
