#pragma once
// The barograph of the page of watch --serve: drawn as plot draws it, on a
// thread of its own, and kept. The endpoint's thread only takes the last
// picture drawn, so a year's log or a slow disk never holds up a scrape, and
// each picture is drawn again at most once a minute, only while it is asked for.
// Threads: StartPageBarograph, AddPageReading and StopPageBarograph are the
// watch's main thread's; PageBarograph is the endpoint's thread's; the
// drawing's own thread runs DrawPageBarograph, which any thread may call.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "log/log_reader.h"
#include "monitor/failure.h"

// Pictures kept at once, each of its own number of hours; a newcomer
// replaces the one asked for least lately.
inline constexpr std::size_t PageBarographPictures = 4;
inline constexpr std::int64_t PageBarographRedrawMs = 60000;
// Without a log, the readings since the start are kept, the first of each
// second, this many at most (three days); the oldest go first.
inline constexpr std::size_t PageBarographHeldRows = 3 * 24 * 3600;

// From the log when its path is given, else from the readings handed to
// AddPageReading; reduced to sea level with an elevation. Starts drawing
// plot's default picture (72 hours) at once. False, with failure filled, when
// its thread cannot be had (under a process limit).
bool StartPageBarograph(const std::string& logPath, std::optional<double> elevationMetres, Failure& failure);
// Ends the drawing thread, waiting for a picture being drawn.
void StopPageBarograph();

// A reading as the log would hold its row, for the picture without a log.
void AddPageReading(const LogRow& row);

// The last picture drawn of the last `hours` (SVG), never waiting: null
// while none is drawn yet. Asks for it to be drawn when it is missing or a
// minute old.
std::shared_ptr<const std::string> PageBarograph(double hours);

// Steady milliseconds for the minute between drawings; tests set a clock of their own.
extern std::int64_t (*PageBarographClock)();

// Draws the picture now on the calling thread, as plot draws it: from the
// log's rows (null path: from `held`), without a message.
std::string DrawPageBarograph(const char* logPath, const std::vector<LogRow>& held, double hours,
                              std::optional<double> elevationMetres);
