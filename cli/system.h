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
// SIGHUP asks the log to be opened again by its name (after a rotation);
// true once for each request. Never on Windows.
bool ReopenRequested();
// Sleeps up to milliseconds, less when a stop is asked for; true when it was.
bool WaitForStop(std::int64_t milliseconds);
// Milliseconds of a clock that never goes back.
std::int64_t SteadyMilliseconds();
// The system's words for an error code (errno; on Windows a system or
// Winsock error).
std::string SystemErrorText(unsigned long code);

// UTF-8 text to standard output or standard error, flushed at once, so a
// reader of a pipe sees every line as soon as it is made.
void WriteOut(std::string_view text);
void WriteErr(std::string_view text);

// An append-only file; NoFile when it could not be opened.
using FileHandle = std::intptr_t;
inline constexpr FileHandle NoFile = -1;

// Opens (or creates) the file for appending and reading; why says what went
// wrong when it returns NoFile. On Windows other programs may read, write,
// rename and delete it meanwhile.
FileHandle OpenAppendFile(const std::string& utf8Path, std::string& why);

// Which file a handle or a name leads to, to notice a log moved or deleted
// under its writer.
struct FileIdentity {
  std::uint64_t Volume = 0;
  std::uint64_t Index = 0;
  bool operator==(const FileIdentity&) const = default;
};
// False also for a file deleted while open (on Windows: its deletion
// pending until the last handle closes).
bool IdentityOfFile(FileHandle file, FileIdentity& identity);
// False when the name leads to no file (or none that can be looked at).
bool IdentityOfPath(const std::string& utf8Path, FileIdentity& identity);

// The writers' own lock, held while a header or rows go in: every writer of
// the log takes it, so a header goes into an empty file once and no row lands
// on another's. It never waits long; false when another holds it.
bool LockLogWriters(FileHandle file);
void UnlockLogWriters(FileHandle file);
// Cuts the file back to `size` bytes (to take back part of a row).
bool TruncateFile(FileHandle file, std::int64_t size);
// Size in bytes, -1 on failure.
std::int64_t FileSize(FileHandle file);
// Reads up to length bytes at offset; the count read, -1 on failure.
std::int64_t ReadFileAt(FileHandle file, std::int64_t offset, char* buffer, std::size_t length);
// Appends the bytes in one write; false when not all of them went out,
// with how many did in `written`.
bool AppendToFile(FileHandle file, std::string_view bytes, std::string& why, std::size_t* written = nullptr);
// Puts what was written on the disk.
bool SyncFile(FileHandle file);
void CloseFile(FileHandle file);
