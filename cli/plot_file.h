#pragma once
// Files named in UTF-8, as the reader's command line hands them over.
#include <cstdio>

std::FILE* OpenPlotFile(const char* utf8Path, const char* mode);
