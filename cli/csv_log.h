#pragma once
// The CSV log of watch --log: a header once, then one row a reading,
// appended, never rewritten.
#include <cstdint>
#include <string>

#include "cli/reading.h"
#include "cli/system.h"

inline constexpr char CsvLogHeader[] = "time,pressure_pa,pressure_mmhg,pressure_hpa,altitude_m,temperature_c";

struct CsvLog {
  FileHandle File = NoFile;
  std::string Path;
};

// Opens the log for appending: a new or empty file gets the header; an
// existing one must start with it; a last line without its newline (left by
// a crash) is closed first, so the next row starts on a line of its own.
// False with why filled when the file cannot be used.
bool OpenCsvLog(const std::string& path, CsvLog& log, std::string& why);
// 2026-12-21T03:05:00Z,100000,750.0,1000.0,110.9,23.5 and its newline.
std::string CsvRow(const Reading& r, std::int64_t unixSeconds);
// The row in one write.
bool AppendCsvRow(CsvLog& log, const std::string& row, std::string& why);
bool SyncCsvLog(CsvLog& log);
void CloseCsvLog(CsvLog& log);
