#include "cli/plot_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

std::FILE* OpenPlotFile(const char* utf8Path, const char* mode) { return std::fopen(utf8Path, mode); }

int SeekPlotFile(std::FILE* file, std::int64_t offset) {
  return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

std::int64_t PlotFileSize(std::FILE* file) {
  struct stat info {};
  if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  return static_cast<std::int64_t>(info.st_size);
}

std::string PartFileBeside(const char* utf8Path) {
  return std::string(utf8Path) + ".part-" + std::to_string(static_cast<long>(getpid()));
}

int ReplacePlotFile(const char* fromUtf8, const char* toUtf8, std::string* why) {
  if (std::rename(fromUtf8, toUtf8) == 0) return 1;
  *why = std::strerror(errno);
  return 0;
}

void RemovePlotFile(const char* utf8Path) { ::unlink(utf8Path); }
