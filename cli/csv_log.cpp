#include "cli/csv_log.h"

#include <cstring>

#include "cli/output.h"

namespace {

constexpr std::size_t HeaderLength = sizeof CsvLogHeader - 1;

bool Fail(CsvLog& log, std::string& why, std::string text) {
  why = std::move(text);
  CloseCsvLog(log);
  return false;
}

}  // namespace

bool OpenCsvLog(const std::string& path, CsvLog& log, std::string& why) {
  log.Path = path;
  log.File = OpenAppendFile(path, why);
  if (log.File == NoFile) return false;
  const std::int64_t size = FileSize(log.File);
  if (size < 0) return Fail(log, why, "cannot read its size");
  if (size == 0) {
    if (!AppendToFile(log.File, std::string(CsvLogHeader) + '\n', why)) return Fail(log, why, why);
    return true;
  }
  // The first line must be our header, with its newline (a \r before it is
  // accepted, as a file edited on Windows has).
  char head[HeaderLength + 2] = {};
  const std::int64_t got = ReadFileAt(log.File, 0, head, sizeof head);
  if (got < 0) return Fail(log, why, "cannot read it");
  const std::string_view first(head, static_cast<std::size_t>(got));
  const bool ours = first.size() > HeaderLength && first.substr(0, HeaderLength) == CsvLogHeader &&
                    (first[HeaderLength] == '\n' || (first[HeaderLength] == '\r' && first.size() > HeaderLength + 1 &&
                                                     first[HeaderLength + 1] == '\n'));
  if (!ours) {
    const std::size_t end = first.find_first_of("\r\n");
    std::string shown(first.substr(0, end));
    if (end == std::string_view::npos && got == static_cast<std::int64_t>(sizeof head)) shown += "...";
    return Fail(log, why,
                "it is not a log of this program: its first line is \"" + shown + "\", not \"" + CsvLogHeader + "\"");
  }
  char last = '\n';
  if (ReadFileAt(log.File, size - 1, &last, 1) != 1) return Fail(log, why, "cannot read it");
  if (last != '\n' && !AppendToFile(log.File, "\n", why)) return Fail(log, why, why);
  return true;
}

std::string CsvRow(const Reading& r, std::int64_t unixSeconds) {
  return IsoUtcTime(unixSeconds) + ',' + std::to_string(r.PressurePascals) + ',' + r.PressureMmHg + ',' +
         r.PressureHpa + ',' + r.Altitude + ',' + r.Temperature + '\n';
}

bool AppendCsvRow(CsvLog& log, const std::string& row, std::string& why) {
  return log.File != NoFile && AppendToFile(log.File, row, why);
}

bool SyncCsvLog(CsvLog& log) { return log.File != NoFile && SyncFile(log.File); }

void CloseCsvLog(CsvLog& log) {
  if (log.File != NoFile) CloseFile(log.File);
  log.File = NoFile;
}
