#include "cli/plot_file.h"

std::FILE* OpenPlotFile(const char* utf8Path, const char* mode) { return std::fopen(utf8Path, mode); }
