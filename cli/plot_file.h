#pragma once
// Files named in UTF-8, as the reader's command line hands them over.
#include <cstdint>
#include <cstdio>

std::FILE* OpenPlotFile(const char* utf8Path, const char* mode);
// Files beyond 2 GiB: 1 when the position is set.
int SeekPlotFile(std::FILE* file, std::int64_t offset);
// The size in bytes, or -1.
std::int64_t PlotFileSize(std::FILE* file);

#include <string>
// A name beside `path` for the picture while it is being written.
std::string PartFileBeside(const char* utf8Path);
// Renames `from` over `to`, in one step; why says what went wrong.
int ReplacePlotFile(const char* fromUtf8, const char* toUtf8, std::string* why);
void RemovePlotFile(const char* utf8Path);
