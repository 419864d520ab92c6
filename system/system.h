#pragma once
// What the front ends need of the system: stop requests, waiting, output
// and the window's texts in UTF-8. One implementation per platform; the files
// and the system's error texts are the log's file layer's (log/log_file.h).
// Threads: WriteOut, WriteErr, StopRequested and SteadyMilliseconds may be
// called from any thread (the MQTT network thread tells its events), and
// each WriteOut or WriteErr goes out whole, never mixed with another's;
// the rest is for the main thread.
#include <cstdint>
#include <string>
#include <string_view>

#include "monitor/ui_text.h"

// Ctrl-C and SIGTERM (on Windows also closing the console) ask the watch to
// stop. On Linux SIGPIPE is ignored from then on, so that a write to a pipe
// without a reader fails with EPIPE and the log is still synced.
void InstallStopHandlers();
bool StopRequested();
// SIGHUP asks the log to be opened again by its name (after a rotation);
// true once for each request. Never on Windows.
bool ReopenRequested();
// Sleeps up to milliseconds, less when a stop is asked for; true when it was.
bool WaitForStop(std::int64_t milliseconds);
// Milliseconds of a clock that never goes back.
std::int64_t SteadyMilliseconds();

// UTF-8 text to standard output or standard error, flushed at once, so a
// reader of a pipe sees every line as soon as it is made. Once the reader of
// standard output has gone (a broken pipe) nothing more goes there, and a
// stop is asked for, as by Ctrl-C: `watch | head` ends when head does.
void WriteOut(std::string_view text);
void WriteErr(std::string_view text);

// UTF-8 of one of the window's texts (UTF-16 on Windows).
std::string Utf8FromUi(const UiChar* text);
