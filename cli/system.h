#pragma once
// What the reader needs of the system: stop requests, waiting, output and
// the append-only log file. One implementation per platform.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Ctrl-C and SIGTERM (on Windows also closing the console) ask the watch to stop.
void InstallStopHandlers();
bool StopRequested();
// Sleeps up to milliseconds, less when a stop is asked for; true when it was.
bool WaitForStop(std::int64_t milliseconds);
// Milliseconds of a clock that never goes back.
std::int64_t SteadyMilliseconds();

// UTF-8 text to standard output or standard error, flushed at once, so a
// reader of a pipe sees every line as soon as it is made.
void WriteOut(std::string_view text);
void WriteErr(std::string_view text);

// An append-only file; NoFile when it could not be opened.
using FileHandle = std::intptr_t;
inline constexpr FileHandle NoFile = -1;

// Opens (or creates) the file for appending and reading; why says what went
// wrong when it returns NoFile.
FileHandle OpenAppendFile(const std::string& utf8Path, std::string& why);
// Size in bytes, -1 on failure.
std::int64_t FileSize(FileHandle file);
// Reads up to length bytes at offset; the count read, -1 on failure.
std::int64_t ReadFileAt(FileHandle file, std::int64_t offset, char* buffer, std::size_t length);
// Appends the bytes in one write; false when not all of them went out.
bool AppendToFile(FileHandle file, std::string_view bytes, std::string& why);
// Puts what was written on the disk.
bool SyncFile(FileHandle file);
void CloseFile(FileHandle file);
