#pragma once
// The files of the log and the barograph, named in UTF-8 as the command line
// hands them over. One implementation per platform.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "monitor/failure.h"

// An append-only file; NoFile when it could not be opened.
using FileHandle = std::intptr_t;
inline constexpr FileHandle NoFile = -1;

// Opens (or creates) the file for appending and reading; failure says what went
// wrong when it returns NoFile. On Windows other programs may read, write,
// rename and delete it meanwhile.
// Only a regular file is a log: a FIFO, a device, a folder or a socket is
// refused without waiting on it, with notAFile set and failure saying what it is
// ("it is a FIFO, not a log file").
FileHandle OpenAppendFile(const std::string& utf8Path, Failure& failure, bool* notAFile = nullptr);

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
// A few tries over a quarter of a second: the others hold it only to write
// one line.
inline constexpr int LockLogTries = 25;
inline constexpr int LockLogPauseMs = 10;
bool LockLogWriters(FileHandle file);
void UnlockLogWriters(FileHandle file);
// Cuts the file back to `size` bytes (to take back part of a row).
bool TruncateFile(FileHandle file, std::int64_t size);
// Size in bytes, -1 on failure.
std::int64_t FileSize(FileHandle file);
// Reads up to length bytes at offset; the count read, -1 on failure.
std::int64_t ReadFileAt(FileHandle file, std::int64_t offset, char* buffer, std::size_t length);
// Appends the bytes in one write; false when not all of them went out,
// with how many did in `written` (a full disk is told as one).
bool AppendToFile(FileHandle file, std::string_view bytes, Failure& failure, std::size_t* written = nullptr);
// Puts what was written on the disk.
bool SyncFile(FileHandle file);
void CloseFile(FileHandle file);

// Logs read front to back, and pictures, through stdio.
// Opens a log to read as OpenAppendFile does (a regular file only, never
// waiting on the name); null with failure and notAFile as there.
std::FILE* OpenLogToRead(const char* utf8Path, Failure& failure, bool* notAFile = nullptr);
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using StdioFile = std::unique_ptr<std::FILE, FileCloser>;
// Files beyond 2 GiB: true when the position is set.
bool SeekPlotFile(std::FILE* file, std::int64_t offset);
// The size in bytes, or -1.
std::int64_t PlotFileSize(std::FILE* file);

// True when a picture's name leads to something written to as it stands,
// not replaced by a file: a FIFO, a device, a descriptor already open
// (Linux: /dev/stdout, /dev/fd/N, /proc/...; Windows: \\.\ names, NUL, CON).
bool WrittenInPlace(const char* utf8Path);
// Opens such a name for writing (a FIFO waits for its reader); null with failure.
std::FILE* OpenInPlace(const char* utf8Path, Failure& failure);
// A new file beside `path`, in its folder so that it can replace it in one
// step, for what is written whole before it is put in place. Its name (in
// partPath) cannot be guessed, and it is made afresh: a link or a file
// planted under any name is never followed nor written. Its mode is the one
// the umask gives a new file. Null with failure when none can be made.
std::FILE* CreateFileBeside(const char* utf8Path, std::string& partPath, Failure& failure);
// Names tried for it before giving up, each taken already by chance or planted.
inline constexpr int BesideNameTries = 100;
// Renames `from` over `to`, in one step; failure says what went wrong.
bool ReplacePlotFile(const char* fromUtf8, const char* toUtf8, Failure& failure);
void RemovePlotFile(const char* utf8Path);
// What a failed write's errno means, in words: ENOSPC is a full disk.
std::string WriteErrorText(int errnoValue);
// The words for a full disk.
inline constexpr char DiskFullReason[] = "the disk is full";
